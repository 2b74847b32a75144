// Signature-name files and their name codec. The input is one control byte, a key line and the
// body of a file:
//   1. The body is the signature-name file of the kind the control byte picks, and the key is
//      looked up in it. A missing version line or a bad hexadecimal pair in the matching record
//      ends the program with exit code 9, an expected way out; any other is a finding.
//   2. Packing the body's first line as a name and expanding it again gives the name back.
//   3. A file written with the record (key, that name) reads the name back through the lookup.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/constant.h"
#include "core/limits.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "sigdb/name_codec.h"
#include "sigdb/signame_file.h"
#include "sigdb/signame_pack.h"

namespace {

constexpr std::string_view kKinds[] = {"qxv", "irc", "wsm"};

struct Input {
  Text kind;
  std::uint16_t count = 0;
  bool allowUnknown = false;
  std::int32_t size = 0;
  std::string key;
  std::string body;
};

Input Split(const std::uint8_t* data, std::size_t size) {
  Input in;
  const std::uint8_t control = data[0];
  in.kind = Text(kKinds[control % 3]);
  in.allowUnknown = (control & 0x80) != 0;
  in.count = static_cast<std::uint16_t>((control & 0x7C) * 3);
  in.size = control * 1021;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = rest.find('\n');
  in.key = std::string(rest.substr(0, cut));
  if (cut != std::string_view::npos) in.body = std::string(rest.substr(cut + 1));
  return in;
}

void LookUpInBody(const Input& in) {
  fuzzsupport::WriteWorkFile("sorvane." + in.kind.str(), in.body);
  Text result;
  try {
    GetSigVirusName(result, in.kind, Text(in.key), in.size, in.count, in.allowUnknown);
  } catch (const fuzzsupport::ExitTaken& e) {
    fuzzsupport::ExpectExitIn(e.code, {9}, "a signature-name lookup");
  }
}

// The name the lookup gives for a stored `name`: two worm families get the size behind it.
Text ExpectedName(const Text& name, std::int32_t size) {
  const Text upper = UpperStr(name);
  if (upper.contains("LOVELETTER") || upper.contains("ZULU")) {
    return name + "/" + FmtThousandsTrim(size);
  }
  return name;
}

void PackRoundTrip(const Text& name) {
  Text packed;
  try {
    packed = PackName(name);
  } catch (const ENamePackError&) {
    return;
  }
  if (ExpandNameCodes(packed) != name) {
    fuzzsupport::Finding("packing and expanding changed the name \"" + name.str() + "\"");
  }
}

void FileRoundTrip(const Input& in, const Text& name) {
  std::vector<std::string> lines;
  try {
    lines = SignatureNameFileLines({SigNameRecord{in.key, name.str()}});
  } catch (const ENamePackError&) {
    return;
  }
  std::string error;
  if (!WriteSignatureNameFile("sorvane." + in.kind.str(), lines, error)) {
    fuzzsupport::Finding(error);
  }
  Text result;
  try {
    GetSigVirusName(result, in.kind, Text(in.key), in.size, 0, false);
  } catch (const fuzzsupport::ExitTaken& e) {
    fuzzsupport::Finding("a file the packer wrote ended the lookup with exit code " +
                         std::to_string(e.code));
  }
  const Text expected = ExpectedName(name, in.size);
  if (result != expected) {
    fuzzsupport::Finding("key \"" + in.key + "\": stored \"" + name.str() + "\", read back \"" +
                         result.str() + "\"");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::Setup(argc, argv, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzzsupport::ExitWatch watch;
  const Input in = Split(data, size);
  LookUpInBody(in);
  const Text name(std::string_view(in.body).substr(0, in.body.find('\n')));
  PackRoundTrip(name);
  FileRoundTrip(in, name);
  return 0;
}
