#include "heuristics_dos/haifa_amoeba.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using testsupport::HexBytes;
using testsupport::Lines;
using testsupport::MakeDirs;
using testsupport::ProgramEnv;
using testsupport::ResultOf;
using testsupport::RunProgram;
using testsupport::ScanBlock;
using testsupport::TempDir;
using testsupport::WriteBytes;

// mov si,100h; mov cx,962h; xor byte cs:[si],5Ah; nop; inc si; dec cx; jnz back 9.
constexpr const char* kHaifa = "BE0001 B96209 2E80345A 90 46 49 75F7";

// Fill that holds no byte of either recogniser's opcode sets.
std::string Zeros(int n) { return std::string(2 * static_cast<std::size_t>(n), '0'); }

TEST(HaifaDecryptor, Shapes) {
  struct Case {
    std::string hex;
    bool want;
  };
  const Case cases[] = {
      {kHaifa, true},
      // Without the nop the jnz needs F8h to reach the prefix: outside F0h to F7h.
      {"BE0001 B96209 2E80345A 46 49 75F8", false},
      // A third load before the prefixed operation; the same bytes without it.
      {"BB0000 BE0001 B96209 2E80345A 90 46 49 75F7", false},
      {"909090 BE0001 B96209 2E80345A 90 46 49 75F7", true},
      // No load with the high byte 09h.
      {"BE0001 B96208 2E80345A 90 46 49 75F7", false},
      // dec then inc: the first must be an inc.
      {"BE0001 B96209 2E80345A 90 49 46 75F7", false},
      // The pair found at 37 still counts, at 38 it is too late (the fill 40h supplies the
      // opcode count).
      {"BE0001 B96209" + std::string(60, '4') + "2E8000 464975F7", true},
      {"BE0001 B96209" + std::string(62, '4') + "2E8000 464975F7", false},
      // The tail found at 41 still counts, at 42 it does not.
      {"BE0001 B96209 2E8034 404040" + Zeros(28) + "464975F7", true},
      {"BE0001 B96209 2E8034 404040" + Zeros(29) + "464975F7", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHaifaDecryptor(ScanBlock(0, c.hex)), c.want) << c.hex;
}

TEST(MalteseAmoebaDecryptor, Shapes) {
  struct Case {
    std::string hex;
    bool want;
  };
  const std::string example = "9090909090 B93D09 BE0001 AD 353412 AB E2F9";
  const Case cases[] = {
      {example, true},
      // The third load does not count: LoadPos 4 is below the loop's distance 7.
      {"B93D09 BE0001 BF0001 90 AD 353412 AB E2F9", false},
      // ... unless a later backward loop passes; a loop whose next byte is below 80h is none.
      {"B93D09 BE0001 BF0001 90 AD 353412 AB E2F9 E2FE", true},
      {"B93D09 BE0001 BF0001 90 AD 353412 AB E2F9 E27E", false},
      // A DOS version call anywhere in the first 84 bytes.
      {example + "B430CD21", false},
      {example + Zeros(65) + "B430CD21", false},
      {example + Zeros(66) + "B430CD21", true},
      // The excluded sequence within 64 bytes behind the loop test, and just beyond.
      {example + "8EDD0E0733FFBE", false},
      {example + Zeros(61) + "8EDD0E0733FFBE", false},
      {example + Zeros(62) + "8EDD0E0733FFBE", true},
      // Fewer than eight opcodes of the set.
      {"0000000000 B93D09 BE0001 AD 353412 AB E2F9", false},
      // A register move steps over the byte after it: BFh at 2 is no load, so the loads at
      // 9 and 12 count and the loop back 10 passes; without the move BFh is the first load.
      {"89BF90 909090 9090 B93D09 BE0001 AD 353412 AB E2F6", true},
      {"90BF90 909090 9090 B93D09 BE0001 AD 353412 AB E2F6", false},
      // lodsw at 76 counts, at 77 it does not.
      {"9090909090 B93D09 BE0001" + Zeros(64) + "AD 353412 AB E2F9", true},
      {"9090909090 B93D09 BE0001" + Zeros(65) + "AD 353412 AB E2F9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsMalteseAmoebaDecryptor(ScanBlock(0, c.hex)), c.want) << c.hex;
  }
}

// A COM program that jumps over 16 bytes to `code`, `window` bytes long from the jump's target.
std::vector<std::uint8_t> ComFile(const std::string& code, std::size_t window) {
  std::vector<std::uint8_t> bytes(0x12 + window, 0x00);
  bytes[0] = 0xEB;
  bytes[1] = 0x10;
  const auto c = HexBytes(code);
  std::copy(c.begin(), c.end(), bytes.begin() + 0x12);
  return bytes;
}

TEST(DecryptorProgram, EntryWindowsNamedByTheRecognisersAndTheLoopDetector) {
  TempDir dir;
  MakeDirs(dir / "t");
  WriteBytes(dir / "t/haifa.com", ComFile(kHaifa, 2354));
  WriteBytes(dir / "t/haifa_short.com", ComFile(kHaifa, 2200));
  WriteBytes(dir / "t/haifa_long.com", ComFile(kHaifa, 2799));
  // The decryptor at offset 0: the window is read at entry offset 0 and not tested.
  std::vector<std::uint8_t> atStart(2354, 0x00);
  const auto h = HexBytes(kHaifa);
  std::copy(h.begin(), h.end(), atStart.begin());
  WriteBytes(dir / "t/haifa_start.com", atStart);
  WriteBytes(dir / "t/amoeba.com", ComFile("9090909090 B93D09 BE0001 AD 353412 AB E2F9", 2365));
  // mov cx,10h; xor word [si],1234h; inc si; inc si; loop: the last detector of the chain.
  std::vector<std::uint8_t> crypt = HexBytes("B91000 81043412 4646 E2F8");
  crypt.resize(100, 0x00);
  WriteBytes(dir / "t/crypt.com", crypt);
  const auto r = RunProgram({"t"}, dir.path(), ProgramEnv(dir));
  EXPECT_EQ(ResultOf(r.out, dir / "t/haifa.com"), "Haifa_2.354/2.354") << r.out;
  EXPECT_EQ(ResultOf(r.out, dir / "t/haifa_long.com"), "Haifa_2.354/2.799");
  EXPECT_EQ(ResultOf(r.out, dir / "t/haifa_short.com"), "<no report line>");
  EXPECT_EQ(ResultOf(r.out, dir / "t/haifa_start.com"), "<no report line>");
  EXPECT_EQ(ResultOf(r.out, dir / "t/amoeba.com"), "Maltese_Amoeba.2365");
  EXPECT_EQ(ResultOf(r.out, dir / "t/crypt.com"), "CryptCOM");
}

}  // namespace
