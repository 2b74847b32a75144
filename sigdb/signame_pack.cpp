#include "sigdb/signame_pack.h"

#include <fstream>

#include "core/constant.h"
#include "core/limits.h"
#include "sigdb/name_codec.h"
#include "sigdb/signame_file.h"

namespace {

// Line 1 is free text that the reader skips.
constexpr std::string_view kHeaderLine =
    "Vexmor signature names - made by vexmor-sigpack, do not edit";
// The version line may go on after the version; it says who wrote the file.
constexpr std::string_view kVersionTail = "vexmor-sigpack";

// A key line is read as at most kMaxText characters, ends at a line break and the file at 0x1A.
void CheckKey(const std::string& key) {
  if (key.size() > kMaxText) {
    throw ENamePackError("key \"" + key.substr(0, 40) + "...\" is longer than " +
                         std::to_string(kMaxText) + " characters");
  }
  if (key.find_first_of("\r\n\x1A") != std::string::npos) {
    throw ENamePackError("key \"" + key + "\" holds a line break or the end-of-file byte 0x1A");
  }
}

// Reads a source line, character by character.
class SourceLine {
 public:
  SourceLine(std::string_view text, std::size_t number) : s_(text), number_(number) {}

  [[noreturn]] void Fail(const std::string& what) const {
    throw ENamePackError("line " + std::to_string(number_) + ": " + what);
  }
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  bool AtEnd() const { return i_ >= s_.size(); }

  // A field in double quotes, with its escapes resolved.
  std::string QuotedField(const char* which) {
    SkipBlanks();
    if (AtEnd() || s_[i_] != '"') Fail(std::string("the ") + which + " must begin with \"");
    ++i_;
    std::string field;
    while (!AtEnd() && s_[i_] != '"') field += s_[i_] == '\\' ? Escape(which) : Plain(which);
    if (AtEnd()) Fail(std::string("the ") + which + " lacks its closing \"");
    ++i_;
    return field;
  }

 private:
  char Plain(const char* which) {
    const auto c = static_cast<unsigned char>(s_[i_++]);
    if (c < 0x20 || c > 0x7E) {
      Fail(std::string("the ") + which + " holds a byte that is not printable ASCII; write \\xHH");
    }
    return static_cast<char>(c);
  }
  char Escape(const char* which) {
    ++i_;
    if (AtEnd()) Fail(std::string("the ") + which + " ends in a lone backslash");
    const char c = s_[i_++];
    if (c == '\\' || c == '"') return c;
    std::uint8_t byte = 0;
    int errPos = 0;
    if (c == 'x' && ReadHexPair(s_.substr(i_, 2), byte, errPos)) {
      i_ += 2;
      return static_cast<char>(byte);
    }
    Fail(std::string("the ") + which + " holds an unknown escape; use \\\\, \\\" or \\xHH");
  }

  std::string_view s_;
  std::size_t number_;
  std::size_t i_ = 0;
};

bool IsIgnoredLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first == std::string_view::npos || line[first] == '#';
}

SigNameRecord ParseRecordLine(std::string_view text, std::size_t number) {
  SourceLine line(text, number);
  SigNameRecord record;
  record.key = line.QuotedField("key");
  record.name = line.QuotedField("name");
  line.SkipBlanks();
  if (!line.AtEnd()) line.Fail("only blanks may follow the name");
  return record;
}

}  // namespace

std::uint8_t RecordScrambleByte(std::size_t index) {
  // An odd step visits all 256 values before one repeats.
  return static_cast<std::uint8_t>(0x5A + 0x3B * index);
}

std::vector<std::string> SignatureNameFileLines(const std::vector<SigNameRecord>& records) {
  std::vector<std::string> lines{std::string(kHeaderLine),
                                 std::string(SignatureDBVersion) + std::string(kVersionTail)};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SigNameRecord& r = records[i];
    CheckKey(r.key);
    if (r.name.size() > kMaxText) {
      throw ENamePackError("name of key \"" + r.key + "\" is longer than " +
                           std::to_string(kMaxText) + " characters");
    }
    lines.push_back(r.key);
    lines.push_back(EncodeNameRecord(r.name, RecordScrambleByte(i)).str());
  }
  return lines;
}

bool WriteSignatureNameFile(const std::string& path, const std::vector<std::string>& lines,
                            std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\r\n";
  out.close();
  if (!out) error = "cannot write " + path;
  return static_cast<bool>(out);
}

std::vector<SigNameRecord> ParseSigNameSource(std::string_view text) {
  std::vector<SigNameRecord> records;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!IsIgnoredLine(line)) records.push_back(ParseRecordLine(line, number));
  }
  return records;
}
