#include "heuristics_dos/mcb_resident.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/constant.h"
#include "core/pattern_search.h"
#include "core/scan_buffer.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

using Pos = std::int64_t;
using hashsolver::HashFn;
using testsupport::PutHex;
using testsupport::ScanBlock;

// The length the resident-code chain hands over for a full block.
constexpr std::uint16_t kLen = 8192 - 24;

std::string Detect(const ScanBuffer& buf, bool reportGeneric, std::uint16_t len = kLen) {
  Text result("stale");
  DetectMcbResident(result, buf, len, reportGeneric);
  return result.str();
}

// Code written for one test into a scan block: hexadecimal bytes placed at chosen offsets, and
// fingerprints of stretches that may overlap each other and the placed bytes, solved into the
// bytes of each stretch that nothing placed and no earlier fingerprint covers. The solver of
// hash_solver.h rewrites a tail only; here the free bytes may lie anywhere in the stretch, so
// each fingerprint is met greedily from its heaviest free byte down, retried with other filler
// bytes until every one holds.
class Code {
 public:
  explicit Code(ScanBuffer& buf) : buf_(buf) {}

  Code& Put(Pos at, std::string_view hex) {
    const std::vector<std::uint8_t> bytes = testsupport::HexBytes(hex);
    testsupport::PutBytes(buf_, at, bytes);
    for (Pos i = 0; i < static_cast<Pos>(bytes.size()); ++i) placed_.push_back(at + i);
    return *this;
  }

  // `hash` of the `count` bytes at `at` shall be `want`; wants are met in the order given.
  Code& Want(HashFn hash, Pos at, int count, std::uint16_t want) {
    wants_.push_back({hash, at, count, want});
    return *this;
  }

  void Solve() {
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
      std::mt19937 rng(attempt);
      std::vector<Pos> locked = placed_;
      bool ok = true;
      for (const Wanted& w : wants_) {
        std::vector<Pos> free;
        for (Pos p = w.at; p < w.at + w.count; ++p) {
          if (std::find(locked.begin(), locked.end(), p) != locked.end()) continue;
          free.push_back(p);
          SetByteAt(buf_, p, static_cast<std::uint8_t>(rng()));
        }
        ok = ok && Greedy(w, free);
        for (Pos p = w.at; p < w.at + w.count; ++p) locked.push_back(p);
      }
      if (ok) return;
    }
    throw std::logic_error("fixture: the fingerprints cannot be met");
  }

 private:
  struct Wanted {
    HashFn hash;
    Pos at;
    int count;
    std::uint16_t want;
  };

  // The hashes are linear in the bytes: each free byte has a weight, found by setting it to 1.
  bool Greedy(const Wanted& w, const std::vector<Pos>& free) {
    for (Pos p : free) SetByteAt(buf_, p, 0);
    const std::uint32_t base = w.hash(buf_, w.at);
    std::vector<std::pair<std::uint32_t, Pos>> weights;
    for (Pos p : free) {
      SetByteAt(buf_, p, 1);
      weights.push_back({(w.hash(buf_, w.at) - base) & 0xFFFFu, p});
      SetByteAt(buf_, p, 0);
    }
    std::sort(weights.rbegin(), weights.rend());
    std::uint32_t rest = (w.want - base) & 0xFFFFu;
    for (const auto& [weight, p] : weights) {
      const std::uint32_t digit = weight == 0 ? 0 : std::min<std::uint32_t>(255, rest / weight);
      SetByteAt(buf_, p, static_cast<std::uint8_t>(digit));
      rest -= digit * weight;
    }
    return w.hash(buf_, w.at) == w.want;
  }

  ScanBuffer& buf_;
  std::vector<Pos> placed_;
  std::vector<Wanted> wants_;
};

// The fixtures below place each stage's instructions by their offset inside the window of the
// search that must find them, and compute FCFraq's position P = offset + 1 + pattern length
// from it. Each stage has its own default area, so that fixtures of several stages share a
// block. A fingerprint given as -1 is left to the filler.

// Stage 1: first store at `a`; the second `k2` bytes into its window (15 from P1 - 1), the
// third `k3` bytes into its window (24 from P1 + P2 - 1).
struct Mcb1At {
  Pos a = 100, k2 = 0, k3 = 0;
};
void PutMcb1(ScanBuffer& buf, int h16, int h8, Mcb1At l = {}) {
  const Pos p1 = l.a + 1 + 5;
  const Pos p2 = l.k2 + 1 + 6;
  Code code(buf);
  code.Put(l.a, "c60600005a")
      .Put(p1 - 1 + l.k2, "c70601000800")
      .Put(p1 + p2 - 1 + l.k3, "c7060300");
  // H8 lies inside the stretch of H16.
  if (h8 >= 0) code.Want(CodeHash8, p1 + 17, 8, static_cast<std::uint16_t>(h8));
  if (h16 >= 0) code.Want(CodeHash16, p1 + 13, 16, static_cast<std::uint16_t>(h16));
  code.Solve();
}

// Stage 2: first SUB at `a`; then each search's match `k2`, `j3`, `j4`, `j5` bytes into its
// window: 6 from P1, 12 from P1 + P2 - 1, 20 from P1 + P3 + 2 and 20 from P1 + P4 + 3.
struct Mcb2At {
  Pos a = 300, k2 = 4, j3 = 10, j4 = 5, j5 = 18;
};
void PutMcb2(ScanBuffer& buf, int h16, int h8, Mcb2At l = {}) {
  const Pos p1 = l.a + 1 + 4;
  const Pos p2 = l.k2 + 1 + 4;
  const Pos p3 = l.j3 + 1 + 3;
  const Pos p4 = l.j4 + 1 + 2;
  const Pos p5 = l.j5 + 1 + 2;
  Code code(buf);
  code.Put(l.a, "832e0300")
      .Put(p1 + l.k2, "832e1200")
      .Put(p1 + p2 - 1 + l.j3, "a11200")
      .Put(p1 + p3 + 2 + l.j4, "c606")
      .Put(p1 + p4 + 3 + l.j5, "c706");
  if (h8 >= 0) code.Want(CodeHash8, p1 + p5 + 4, 8, static_cast<std::uint16_t>(h8));
  if (h16 >= 0) code.Want(CodeHash16, p1 - 1, 16, static_cast<std::uint16_t>(h16));
  code.Solve();
}

// Stage 3: compare at `a`; the two SUBs `k2` and `k3` bytes into their windows (32 from
// P1 - 1 each). H8 lies at P3 + 3 from the block's start.
struct Mcb3At {
  Pos a = 200, k2 = 20, k3 = 26;
};
void PutMcb3(ScanBuffer& buf, int h16, int h8, Mcb3At l = {}) {
  const Pos p1 = l.a + 1 + 5;
  const Pos p3 = l.k3 + 1 + 4;
  PutHex(buf, l.a, "803e00005a");
  PutHex(buf, p1 - 1 + l.k2, "812e0300");
  PutHex(buf, p1 - 1 + l.k3, "812e1200");
  if (h16 >= 0) hashsolver::PutCodeHash16(buf, p1 + 3, static_cast<std::uint16_t>(h16));
  if (h8 >= 0) hashsolver::PutCodeHash8(buf, p3 + 3, static_cast<std::uint16_t>(h8));
}

// Stage 4: the resize sequence at `a`, H8 from its last byte on.
constexpr std::string_view kResize = "81C300018BE3C1EB0443B44ACD21";
void PutMcb4(ScanBuffer& buf, std::uint16_t h8, Pos a = 500) {
  PutHex(buf, a, kResize);
  hashsolver::PutCodeHash8(buf, a + 13, h8);
}

// Stage 5: open at `a`; read, write and close `k2`, `k3`, `k4` bytes into their windows (128
// from P1 - 1, P1 + P2 - 1 and P1 - 1).
struct FileOpenAt {
  Pos a = 600, k2 = 20, k3 = 4, k4 = 40;
};
void PutFileOpen(ScanBuffer& buf, int h16, int h8, FileOpenAt l = {}) {
  const Pos p1 = l.a + 1 + 3;
  const Pos p2 = l.k2 + 1 + 2;
  const Pos p4 = l.k4 + 1 + 2;
  PutHex(buf, l.a, "b8023d");
  PutHex(buf, p1 - 1 + l.k2, "b43f");
  PutHex(buf, p1 + p2 - 1 + l.k3, "b440");
  PutHex(buf, p1 - 1 + l.k4, "b43e");
  if (h16 >= 0) hashsolver::PutCodeHash16(buf, p1 - 1, static_cast<std::uint16_t>(h16));
  if (h8 >= 0) hashsolver::PutCodeHash8(buf, p1 + p4 - 1, static_cast<std::uint16_t>(h8));
}

using PutStage = void (*)(ScanBuffer&, int, int);

struct RowCase {
  int h16, h8;
  const char* expected;  // with and without ReportGeneric
};

void ExpectRows(PutStage put, const std::vector<RowCase>& cases) {
  for (const RowCase& c : cases) {
    SCOPED_TRACE(HexStr(static_cast<std::uint32_t>(c.h16), 4).str() + "/" +
                 HexStr(static_cast<std::uint32_t>(c.h8), 4).str());
    ScanBuffer buf = ScanBlock();
    put(buf, c.h16, c.h8);
    EXPECT_EQ(Detect(buf, true), c.expected);
    EXPECT_EQ(Detect(buf, false), c.expected);
  }
}

TEST(McbResident, Mcb1Rows) {
  ExpectRows([](ScanBuffer& b, int h16, int h8) { PutMcb1(b, h16, h8); },
             {
                 {0x13B0, 0xFE72, "Incest.Sister"},
                 {0x4130, 0x2BB2, "Incest.Daddy"},
                 {0x4EA2, 0xDDF0, "Deicide"},
                 {0x5051, 0x0000, "MCB1.5051"},
                 {0x5051, 0xBEEF, "MCB1.5051"},
                 {0x50B1, 0x1234, "SFT"},
                 {0x55A5, 0x7D7E, "Fighter"},
                 {0x6260, 0x7EFD, "YAM"},
                 {0x70F9, 0x1B07, "MutInt"},
                 {0x91A9, 0x52E8, "Cancerbero"},
                 {0xA23B, 0x5415, "Cancerbero"},
                 {0xEB87, 0xF75D, "Acid"},
                 {0xEBA7, 0xF761, "Acid"},
                 {0xEE2A, 0x0E36, "End_Of"},
                 {0xEF67, 0xF7D9, "Acid"},
                 {0xEFA7, 0xF7E1, "Acid"},
                 {0xF387, 0xF85D, "Acid"},
                 // A listed H16 with another H8, also one that another H16 lists.
                 {0x13B0, 0xFE73, ""},
                 {0xEB87, 0xF761, ""},
                 // An unlisted H16, whatever ReportGeneric is.
                 {0x13B1, 0xFE72, "Type_MCB1.13B1-FE72"},
                 {0x00A0, 0x000B, "Type_MCB1.00A0-000B"},
             });
}

TEST(McbResident, Mcb2Rows) {
  ExpectRows([](ScanBuffer& b, int h16, int h8) { PutMcb2(b, h16, h8); },
             {
                 {0x11F8, 0x3098, "PS_MPC"},
                 {0x367E, 0xC30C, "UVC"},
                 {0x59BE, 0x0309, "Bastard"},
                 {0x6DD4, 0xC30C, "UVC"},
                 {0x9BF8, 0x30BF, "UVC"},
                 {0xA35E, 0x80C2, "Annihilator"},
                 {0xA39C, 0xABDA, "Golgi"},
                 {0xB97C, 0xB2E0, "Golgi"},
                 {0xC85E, 0x80C2, "PS_MPC"},
                 {0xD9D4, 0xC260, "UVC"},
                 {0xDB72, 0xA7DA, "Deaf"},
                 {0xDDBE, 0x0309, "MCB2.DDBE-0309"},
                 {0xE1D4, 0xC260, "UVC"},
                 // A listed H16 with another H8 gives nothing, even an H8 named on its own.
                 {0x11F8, 0x3099, ""},
                 {0x11F8, 0x0309, ""},
                 {0xDDBE, 0x80C2, ""},
                 // An unlisted H16: by H8 alone, else the key whatever ReportGeneric is.
                 {0x1234, 0x0309, "PS_MPC (Mem)"},
                 {0x1234, 0x80C2, "Annihilator"},
                 {0x1234, 0xC30C, "Type_MCB2.1234-C30C"},
                 {0x0000, 0x0000, "Type_MCB2.0000-0000"},
             });
}

TEST(McbResident, Mcb3Rows) {
  ExpectRows([](ScanBuffer& b, int h16, int h8) { PutMcb3(b, h16, h8); },
             {
                 {0x0000, 0x0000, "[?]"},
                 {0x0306, 0xA376, "Trace"},
                 {0x0306, 0xBA8D, "Midinfector.A"},
                 {0x4FE2, 0xE5FA, "Hatred"},
                 {0x5D54, 0x5C94, "Ebola"},
                 {0x7602, 0x4301, "Trident"},
                 {0x8106, 0x0B90, "Midinfector.B"},
                 {0xC4A8, 0x1AF7, "Cluster"},
                 {0xC72B, 0x0000, "Vice"},
                 {0xC72B, 0x9999, "Vice"},
                 {0xC93C, 0x0D2A, "Russian_Killer"},
                 {0xCCE0, 0x9103, "MCB3.CCE0-9103"},
                 {0xD910, 0x9203, "MCB3.D910-9203"},
                 {0xE985, 0xD482, "Croatia"},
                 {0xF9B9, 0x0000, "Offspring"},
                 {0x0000, 0x0001, ""},
                 {0x0306, 0x4301, ""},
                 {0xF9B9, 0xFFFF, ""},
                 {0x0307, 0xA376, "Type_MCB3.0307-A376"},
             });
}

TEST(McbResident, Mcb4RowsByH8Alone) {
  struct Case {
    std::uint16_t h8;
    const char* withGeneric;
    const char* withoutGeneric;
  };
  const Case cases[] = {
      {0x3426, "[NDN SSaver]", "[NDN SSaver]"},
      {0x3712, "[NDN SSaver]", "[NDN SSaver]"},
      {0x3816, "[NDN SSaver]", "[NDN SSaver]"},
      {0x5539, "Thke.1024", "Thke.1024"},
      {0x5A1C, "Thke.15360", "Thke.15360"},
      {0x60F7, "Thke.15360", "Thke.15360"},
      // H4 covers the three bytes before the sequence and its first byte: 12 34 56 81.
      {0x5538, "Type_MCB4.5538-59E1", ""},
      {0x0000, "Type_MCB4.0000-59E1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexStr(c.h8, 4).str());
    ScanBuffer buf = ScanBlock(497, "123456");
    PutMcb4(buf, c.h8);
    EXPECT_EQ(Detect(buf, true), c.withGeneric);
    EXPECT_EQ(Detect(buf, false), c.withoutGeneric);
  }
}

TEST(McbResident, FileOpenRows) {
  struct Case {
    int h16, h8;
    const char* withGeneric;
    const char* withoutGeneric;
  };
  const Case cases[] = {
      {0x5291, 0xC45C, "[SBfix]", "[SBfix]"},
      {0x981C, 0xE809, "[f15]", "[f15]"},
      {0xAC5E, 0xF07B, "[SwapEcho]", "[SwapEcho]"},
      {0xAC5E, 0xF089, "[SwapEcho]", "[SwapEcho]"},
      {0xB1E4, 0x14DD, "Jerusalem.FOpen.A", "Jerusalem.FOpen.A"},
      {0xBBE4, 0x64DD, "Jerusalem.FOpen.B", "Jerusalem.FOpen.B"},
      {0xBBE4, 0x6515, "Jerusalem.FOpen.B", "Jerusalem.FOpen.B"},
      {0xEBF5, 0x32C7, "Vienna.FOpen.A", "Vienna.FOpen.A"},
      {0xB9AD, 0x24C5, "VCL.FOpen", "VCL.FOpen"},
      {0x808D, 0x0000, "SunDevil", "SunDevil"},
      {0x80B5, 0x7777, "SunDevil", "SunDevil"},
      {0xD243, 0x1234, "Timid.C", "Timid.C"},
      {0xB24C, 0x8C7D, "GCAE:Demo", "GCAE:Demo"},
      {0xB24C, 0xE239, "GCAE:Demo", "GCAE:Demo"},
      {0xB24C, 0xB0CC, "MME:Demo", "MME:Demo"},
      {0xB24C, 0x0BAD, "Type_Mut-Eng{1}?.0BAD", "Type_Mut-Eng{1}?.0BAD"},
      {0xB24C, 0xA9DF, "Type_Mut-Eng{1}?.A9DF", "Type_Mut-Eng{1}?.A9DF"},
      {0xD243, 0xA9DF, "Timid.C", "Timid.C"},
      // Nothing from the table: H8 alone may still name it, else the key with ReportGeneric.
      {0x1234, 0xA9DF, "BW.FOpen", "BW.FOpen"},
      {0x1234, 0xEBC5, "BW.FOpen", "BW.FOpen"},
      {0xB1E4, 0xA9DF, "BW.FOpen", "BW.FOpen"},
      {0xB1E4, 0x14DE, "Type_FileOpen.B1E4-14DE", ""},
      {0x5291, 0xF07B, "Type_FileOpen.5291-F07B", ""},
      {0x1234, 0xA9DE, "Type_FileOpen.1234-A9DE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HexStr(static_cast<std::uint32_t>(c.h16), 4).str() + "/" +
                 HexStr(static_cast<std::uint32_t>(c.h8), 4).str());
    ScanBuffer buf = ScanBlock();
    PutFileOpen(buf, c.h16, c.h8);
    EXPECT_EQ(Detect(buf, true), c.withGeneric);
    EXPECT_EQ(Detect(buf, false), c.withoutGeneric);
  }
}

// Code as a program holds it, fingerprints computed by hand from these bytes.
TEST(McbResident, LiteralCode) {
  struct Case {
    const char* what;
    Pos at;
    const char* hex;
    const char* withGeneric;
    const char* withoutGeneric;
  };
  const Case cases[] = {
      // ES: stores of 'Z', 8 and the new size into the chain's last block, then the copy.
      {"mcb1", 0x20, "26C60600005A 26C70601000800 26C7060300F00F 8CC8408EC0BE000133FFB90004F3A4CB",
       "Type_MCB1.4F5F-0094", "Type_MCB1.4F5F-0094"},
      // MOV ES,AX; MOV DS,AX; the resize; JC; MOV AH,48h; MOV BX,0080h; INT 21h.
      {"mcb4", 0x30, "8CC88ED8 81C300018BE3C1EB0443B44ACD21 720CB448BB8000CD21",
       "Type_MCB4.63B0-1C01", ""},
      // Open, XCHG BX,AX, read 3 bytes, write, close, RET; H8 from the 21 of the last INT 21h.
      {"fileopen", 0x10,
       "B8023D BA9E00 CD21 723A 93 B43F B90300 BA0002 CD21 B440 B90001 BA0001 CD21 B43E CD21 C3",
       "Type_FileOpen.AAFA-BFAB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanBuffer buf = ScanBlock(c.at, c.hex);
    EXPECT_EQ(Detect(buf, true), c.withGeneric);
    EXPECT_EQ(Detect(buf, false), c.withoutGeneric);
  }
}

// H8 of stage 3 is taken at the third search's position counted from the block's start, here
// over the bytes 0D to 14 of the program's first bytes, far from the code at 100h.
TEST(McbResident, Mcb3FingerprintNearTheBlockStart) {
  ScanBuffer buf =
      ScanBlock(0, "E9FD00 0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D");
  PutHex(buf, 0x100, "803E00005A 7512 812E03008000 812E12008000 A11200");
  EXPECT_EQ(Detect(buf, false), "Type_MCB3.C039-C715");
  // The same code without the program's first bytes: H8 over the fill.
  EXPECT_EQ(Detect(ScanBlock(0x100, "803E00005A 7512 812E03008000 812E12008000 A11200"), false),
            "Type_MCB3.C039-FFAB");
}

struct LayoutCase {
  const char* what;
  bool found;
};

TEST(McbResident, Mcb1SearchWindows) {
  struct Case : LayoutCase {
    Mcb1At at;
  };
  // The second store within 15 bytes of the byte behind the first; the third within 24 bytes
  // of the second byte behind the second store, so right behind it is not seen.
  const Case cases[] = {
      {{"adjacent with one byte between", true}, {100, 0, 0}},
      {{"second store at its window's last start", true}, {100, 13, 22}},
      {{"second store one byte later", false}, {100, 14, 22}},
      {{"third store one byte later", false}, {100, 13, 23}},
      {{"third store right behind the second", false}, {100, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock();
    PutMcb1(buf, 0x50B1, -1, c.at);
    EXPECT_EQ(Detect(buf, false), c.found ? "SFT" : "");
  }
}

TEST(McbResident, Mcb2SearchesFourAndFiveStartFromTheFirstMatch) {
  struct Case : LayoutCase {
    Mcb2At at;
  };
  // With the second SUB 4 bytes into its window, search 4 starts 5 bytes before the byte behind
  // MOV AX,[0012h], and search 5 starts from P1 + P4 + 3, not behind the byte store.
  const Case cases[] = {
      {{"second SUB at its window's last start", true}, {300, 4, 10, 5, 18}},
      {{"byte store before the load", true}, {300, 4, 10, 0, 18}},
      {{"byte store at its window's last start", true}, {300, 4, 10, 18, 18}},
      {{"byte store just outside its window, still behind the load", false}, {300, 4, 10, 19, 18}},
      {{"word store before the byte store", true}, {300, 4, 10, 5, 0}},
      {{"word store just outside its window", false}, {300, 4, 10, 5, 19}},
      {{"second SUB one byte later", false}, {300, 5, 10, 5, 18}},
      {{"load one byte beyond its window", false}, {300, 4, 11, 5, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock();
    PutMcb2(buf, -1, 0x80C2, c.at);  // an unlisted H16: named by H8 alone
    EXPECT_EQ(Detect(buf, false), c.found ? "Annihilator" : "");
  }
}

TEST(McbResident, Mcb3SearchesFromTheByteBehindTheCompare) {
  struct Case : LayoutCase {
    Mcb3At at;
  };
  const Case cases[] = {
      {{"in order", true}, {200, 20, 26}},
      {{"top of memory lowered before the block size", true}, {200, 26, 20}},
      {{"both at their window's last start", true}, {200, 30, 24}},
      {{"block size one byte beyond", false}, {200, 31, 24}},
      {{"top of memory one byte beyond", false}, {200, 20, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock();
    PutMcb3(buf, 0xC72B, -1, c.at);
    EXPECT_EQ(Detect(buf, false), c.found ? "Vice" : "");
  }
}

TEST(McbResident, FileOpenSearchWindows) {
  struct Case : LayoutCase {
    FileOpenAt at;
  };
  const Case cases[] = {
      {{"read, write, close", true}, {600, 20, 4, 40}},
      {{"close before the read", true}, {600, 40, 4, 16}},
      {{"read at its window's last start", true}, {600, 126, 4, 40}},
      {{"read one byte later", false}, {600, 127, 4, 40}},
      {{"write at its window's last start", true}, {600, 20, 126, 40}},
      {{"write one byte later", false}, {600, 20, 127, 40}},
      {{"write right behind the read", false}, {600, 20, -1, 40}},
      {{"close at its window's last start", true}, {600, 20, 4, 126}},
      {{"close not within 128 bytes", false}, {600, 20, 4, 127}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock();
    PutFileOpen(buf, 0xD243, -1, c.at);
    EXPECT_EQ(Detect(buf, false), c.found ? "Timid.C" : "");
  }
}

// H4 is 0 when the resize sequence starts at one of the block's first three bytes.
TEST(McbResident, Mcb4FingerprintOfTheBytesBefore) {
  struct Case {
    Pos at;
    const char* expected;
  };
  const Case cases[] = {
      {0, "Type_MCB4.1234-0000"},
      {1, "Type_MCB4.1234-0000"},
      {2, "Type_MCB4.1234-0000"},
      {3, "Type_MCB4.1234-59E1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    ScanBuffer buf = ScanBlock(c.at - 3, "123456");
    PutMcb4(buf, 0x1234, c.at);
    EXPECT_EQ(Detect(buf, true), c.expected);
  }
}

// The first search's window is the length given: a match may start at its last byte but one
// and end behind it, also behind the block, whose missing bytes read as the fill.
TEST(McbResident, FirstSearchWindowIsTheLength) {
  struct Case {
    Pos at;
    std::uint16_t len;
    const char* expected;
  };
  const Case cases[] = {
      {100, 102, "Type_MCB4.1234-59E1"},
      {100, 101, ""},
      {0, 2, "Type_MCB4.1234-0000"},
      {0, 1, ""},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " " + std::to_string(c.len));
    ScanBuffer buf = ScanBlock(c.at - 3, "123456");
    PutMcb4(buf, 0x1234, c.at);
    EXPECT_EQ(Detect(buf, true, c.len), c.expected);
  }
  // Ending with the block: H8 reads the sequence's last byte and seven bytes of fill.
  const ScanBuffer end = ScanBlock(8175, std::string("123456") + std::string(kResize));
  EXPECT_EQ(Detect(end, true, 0xFFFF), "Type_MCB4.7FAB-59E1");
  EXPECT_EQ(Detect(end, true, 8180), "Type_MCB4.7FAB-59E1");
  EXPECT_EQ(Detect(end, true, 8179), "");
}

// Fingerprints and later searches read at and beyond the length: bytes of the block there
// count.
TEST(McbResident, LaterSearchesReadBeyondTheLength) {
  ScanBuffer buf = ScanBlock();
  PutFileOpen(buf, 0xB1E4, 0x14DD);
  EXPECT_EQ(Detect(buf, false, 602), "Jerusalem.FOpen.A");
  EXPECT_EQ(Detect(buf, false, 601), "");
}

TEST(McbResident, StagesRunInOrderUntilOneGivesAText) {
  struct Case {
    const char* what;
    void (*put)(ScanBuffer&);
    const char* withGeneric;
    const char* withoutGeneric;
  };
  const Case cases[] = {
      {"nothing", [](ScanBuffer&) {}, "", ""},
      {"stage 1 name before stage 5",
       [](ScanBuffer& b) {
         PutFileOpen(b, 0xD243, -1);
         PutMcb1(b, 0x50B1, -1);
       },
       "SFT", "SFT"},
      {"stage 1 listed with another H8, then stage 3",
       [](ScanBuffer& b) {
         PutMcb1(b, 0x13B0, 0x0000);
         PutMcb3(b, 0xC72B, -1);
       },
       "Vice", "Vice"},
      {"stage 2 listed with another H8, then stage 3",
       [](ScanBuffer& b) {
         PutMcb2(b, 0x11F8, 0x0000);
         PutMcb3(b, 0x0306, 0xA376);
       },
       "Trace", "Trace"},
      {"stage 1 key before stage 2",
       [](ScanBuffer& b) {
         PutMcb2(b, -1, 0x80C2);
         PutMcb1(b, 0x1111, 0x2222);
       },
       "Type_MCB1.1111-2222", "Type_MCB1.1111-2222"},
      {"stage 3 listed with another H8, then stage 4",
       [](ScanBuffer& b) {
         PutMcb3(b, 0x0306, 0x0000);
         PutMcb4(b, 0x5539);
       },
       "Thke.1024", "Thke.1024"},
      {"stage 4 key only with ReportGeneric, else stage 5",
       [](ScanBuffer& b) {
         PutMcb4(b, 0x1234, 103);
         PutFileOpen(b, 0x1234, 0xEBC5);
       },
       "Type_MCB4.1234-FF71", "BW.FOpen"},
      {"stage 4 unlisted and stage 5 unnamed",
       [](ScanBuffer& b) {
         PutMcb4(b, 0x1234, 103);
         PutFileOpen(b, 0x1234, 0x5678);
       },
       "Type_MCB4.1234-FF71", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScanBuffer buf = ScanBlock();
    c.put(buf);
    EXPECT_EQ(Detect(buf, true), c.withGeneric);
    EXPECT_EQ(Detect(buf, false), c.withoutGeneric);
  }
}

}  // namespace
