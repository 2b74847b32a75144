// vexmor-sigpack SOURCE OUTPUT: makes a signature-name file from its source form (one record a
// line, key and name in double quotes). The build runs it for each shipped file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sigdb/name_codec.h"
#include "sigdb/signame_file.h"
#include "sigdb/signame_pack.h"

namespace {

int Fail(const std::string& where, const std::string& what) {
  std::fprintf(stderr, "vexmor-sigpack: %s: %s\n", where.c_str(), what.c_str());
  return 1;
}

// Every file must answer the start-up self-test: its first record of the self-test key (the one
// a lookup finds) names the database version.
bool HasSelfTestRecord(const std::vector<SigNameRecord>& records) {
  for (const SigNameRecord& r : records) {
    if (r.key == SignatureSelfTestKey) return r.name == SignatureDBVersion;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vexmor-sigpack SOURCE OUTPUT\n");
    return 2;
  }
  const std::string source = argv[1];
  const std::string output = argv[2];
  std::ifstream in(source, std::ios::binary);
  if (!in) return Fail(source, "cannot open the file");
  std::stringstream text;
  text << in.rdbuf();
  try {
    const std::vector<SigNameRecord> records = ParseSigNameSource(text.str());
    const std::vector<std::string> lines = SignatureNameFileLines(records);
    if (!HasSelfTestRecord(records)) {
      return Fail(source, "the self-test record (key \"" + std::string(SignatureSelfTestKey) +
                              "\", name \"" + std::string(SignatureDBVersion) +
                              "\") is missing or names another version");
    }
    std::string error;
    if (!WriteSignatureNameFile(output, lines, error)) {
      std::remove(output.c_str());
      return Fail(output, error);
    }
  } catch (const ENamePackError& e) {
    return Fail(source, e.Message());
  }
  return 0;
}
