#include "heuristics_dos/dos_code_dispatcher.h"

#include <string>
#include <string_view>

#include "core/constant.h"
#include "heuristics_dos/boot_behaviour.h"
#include "heuristics_dos/file_infector.h"
#include "heuristics_dos/resident_code.h"
#include "sigdb/signame_file.h"

namespace {

using BootCheck = void (*)(std::string&, const ScanBuffer&, std::uint16_t);
using CodeCheck = void (*)(Text&, const ScanBuffer&, std::uint16_t, bool);

// Appends the text of the boot-code behaviour heuristic, which has no length limit of its own.
void Join(Text& s, BootCheck check, const ScanBuffer& buf, std::uint16_t len) {
  std::string part;
  check(part, buf, len);
  s += std::string_view(part);
}
// Appends the text of a code detector, asked for generic names.
void Join(Text& s, CodeCheck check, const ScanBuffer& buf, std::uint16_t len) {
  Text part;
  check(part, buf, len, true);
  s += part;
}

// Steps 2 to 4: the resident-code chain, else the boot-code behaviour heuristic, then always
// the file-infector detector. Every one reports generic names.
void JoinDetectors(Text& s, const ScanBuffer& buf, std::uint16_t len) {
  DetectResidentCode(s, buf, len, true);
  if (s.empty()) {
    Join(s, ZKR_BootVir6, buf, len);
  }
  Join(s, DetectFileInfector, buf, len);
}

}  // namespace

Text DeltaCallSuffix(const ScanBuffer& buf, std::uint16_t len) {
  const std::int32_t window = static_cast<std::int32_t>(len) - kDeltaCallTailReserve;
  if (window <= 0) return {};
  std::uint16_t pos = 0;
  if (!FCFraq(buf, 0, "e80000", 0xE8, static_cast<std::uint16_t>(window), pos)) return {};
  return "+C0[" + HexStr(CodeHash4(buf, pos + 3), 4) + "]";
}

void ScanDosCode(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  result.clear();
  Text s;
  JoinDetectors(s, buf, len);
  if (s.empty()) return;
  if (!s.contains("Type_")) {
    result = s;
    return;
  }
  s += DeltaCallSuffix(buf, len);
  Text name;
  GetSigVirusName(name, "qxv", s, len, 0, true);
  if (!name.empty()) {
    result = name;
  } else if (reportGeneric) {
    result = s;
  }
}
