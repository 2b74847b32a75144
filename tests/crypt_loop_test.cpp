#include "heuristics_dos/crypt_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/constant.h"
#include "support/hash_solver.h"
#include "test_support.h"

namespace {

// Positions count from 1 at the block's start, as the decryptor shapes are written.
using Pos = std::int64_t;
using testsupport::PutHex;
using testsupport::ScanBlock;

std::string Detect(const ScanBuffer& buf, bool generic) {
  Text result("left over");
  DetectCryptLoop(result, buf, generic);
  return result.str();
}

void Put(ScanBuffer& buf, Pos at, std::string_view hex) { PutHex(buf, at - 1, hex); }
void PutByte(ScanBuffer& buf, Pos at, std::uint8_t value) { SetByteAt(buf, at - 1, value); }

// A byte that starts no shape of the loop search: no load, no loop or jump opcode, no pointer
// step or crypt operation.
bool Neutral(std::uint8_t b) {
  return !(b >= 0xB8 && b <= 0xBF) && b != 0x75 && b != 0xE2 && b != 0xEB && b != 0x83 &&
         b != 0x31 && b != 0x81 && b != 0xD1;
}

// Rewrites `freeCount` bytes from `first` inside the `count` bytes hashed from `start` so that
// the hash gives `want`; the bytes behind the free ones keep their values. Greedy from the
// highest weight, so the bytes written stay small.
void SolveFree(ScanBuffer& buf, hashsolver::HashFn hash, unsigned factor, int count, Pos start,
               Pos first, int freeCount, std::uint16_t want) {
  for (int i = 0; i < freeCount; ++i) PutByte(buf, first + i, 0);
  std::uint32_t rest = (want - hash(buf, start - 1)) & 0xFFFFu;
  for (int i = 0; i < freeCount; ++i) {
    std::uint32_t weight = 1;
    for (Pos k = first + i; k < start + count - 1; ++k) weight = (weight * factor) & 0xFFFFu;
    if (weight == 0) continue;
    const std::uint32_t digit = std::min<std::uint32_t>(255, rest / weight);
    PutByte(buf, first + i, static_cast<std::uint8_t>(digit));
    rest -= digit * weight;
  }
  if (hash(buf, start - 1) != want) throw std::logic_error("fixture cannot reach the hash");
}

// The displacement of a backward E2h loop whose last eight bytes hash to `h` once the six bytes
// before the loop instruction are solved: it fixes the low four bits of the hash.
std::uint8_t DispForHash8(std::uint16_t h) {
  return static_cast<std::uint8_t>(0xE0 | ((h - 4 * 0xE2) & 0x0F));
}

struct Row {
  std::uint16_t key;
  const char* generic;  // with generic names
  const char* plain;    // without
};

// ---------------------------------------------------------------------------------------------
TEST(CryptLoop, WrittenExamples) {
  struct Case {
    const char* hex;
    const char* generic;
    const char* plain;
  };
  const Case cases[] = {
      {"", "", ""},
      // The jump's target would lie before the block.
      {"9090EBF0", "", ""},
      // Kit shape whose key 4566h has no row: the tag is given whatever the option is.
      {"BE0001 B91000 3104 4646 E2FA", "Type_PSMPC2.4566", "Type_PSMPC2.4566"},
      // One load only: the kit is skipped, the word xor with two incs gives B518h.
      {"B91000 81043412 4646 E2F8", "CryptCOM", "CryptCOM"},
      // The xor shape's two fingerprints, the second reaching before the block.
      {"B91000 3104 4646 E2FA", "Type_Crypt3a.E262-FF65", ""},
      // A load's last byte may be the loop opcode: DI := E212h, loop back to the sub at 1.
      {"28 90 BF12 E2FA", "Type_FamY.E30C", ""},
      // The bytes inside a load are passed over: E2h FCh here is no loop.
      {"28 B8E2FC", "", ""},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = ScanBlock(0, c.hex);
    EXPECT_EQ(Detect(buf, true), c.generic) << c.hex;
    EXPECT_EQ(Detect(buf, false), c.plain) << c.hex;
  }
}

TEST(CryptLoop, LoopSearchEndsAtPosition82) {
  // A jnz back to a sub at 1: its opcode at 82 is found, at 83 it is not.
  for (const Pos op : {82, 83}) {
    ScanBuffer buf = ScanBlock(0, "28");
    for (Pos i = 2; i < op; ++i) PutByte(buf, i, 0x00);
    PutByte(buf, op, 0x75);
    PutByte(buf, op + 1, 0xE0);  // back to the sub 31 bytes before the displacement
    PutByte(buf, op + 1 - 31, 0x28);
    const std::string want = op == 82 ? "Type_FamY.00E0" : "";
    EXPECT_EQ(Detect(buf, true), want) << op;
  }
}

// ---------------------------------------------------------------------------------------------
// Kit shape: a byte, mov cx, mov si, the target's operation and modrm, a byte, a byte y, then
// loop back to the target at 8. The key's weighted bytes are solved from the wanted key.
ScanBuffer KitFixture(std::uint16_t key) {
  const std::array<std::uint8_t, 4> ops = {0x00, 0x30, 0x31, 0x81};
  for (const std::uint8_t op : ops) {
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        if (!Neutral(static_cast<std::uint8_t>(x)) || !Neutral(static_cast<std::uint8_t>(y))) {
          continue;
        }
        const int t = key - (16 * op + 32 * x + 3 * y + 64 * 0xE2 + 5 * 0xFA);
        if (t < 0 || t > 4 * 255 + 3) continue;
        ScanBuffer buf = ScanBlock(0, "00 B91000 BE0001");
        PutByte(buf, 1, static_cast<std::uint8_t>(t % 4));
        PutByte(buf, 4, static_cast<std::uint8_t>(t / 4));
        PutByte(buf, 8, op);
        PutByte(buf, 9, static_cast<std::uint8_t>(x));
        PutByte(buf, 10, 0x46);
        PutByte(buf, 11, static_cast<std::uint8_t>(y));
        Put(buf, 12, "E2FA");
        return buf;
      }
    }
  }
  throw std::logic_error("no kit fixture");
}

TEST(CryptLoop, KitKeyRows) {
  const Row rows[] = {
      {0x3EDC, "Jerusalem.PcVrsDs.Guru", nullptr},
      {0x42A0, "Jerusalem.PcVrsDs.Guru", nullptr},
      {0x4051, "[Tools]", nullptr},
      {0x64E5, "[Tools]", nullptr},
      {0x4321, "PSMPC.Monster", nullptr},
      {0x43D9, "PSMPC.Monster", nullptr},
      {0x4438, "Win95.Lizard", nullptr},
      {0x44F9, "PSMPC.MisYouth", nullptr},
      {0x48A5, "PSMPC.MisYouth", nullptr},
      {0x468A, "PS-MPC.Family", nullptr},
      {0x5092, "PS-MPC.Family", nullptr},
      {0x4D8A, "PS-MPC.Bastard.A", nullptr},
      {0x5190, "PS-MPC.Bastard.A", nullptr},
      {0x528A, "PS-MPC.Bastard.A", nullptr},
      {0x4ED0, "[CryptCOM]", nullptr},
      {0x4EF8, "[RCrypt]", nullptr},
      {0x5399, "Three_Tunes", nullptr},
      {0x6557, "BW", nullptr},
      {0x6B6F, "BW", nullptr},
      {0x4D8B, "Type_PSMPC2.4D8B", nullptr},
      {0x4ED1, "Type_PSMPC2.4ED1", nullptr},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = KitFixture(r.key);
    EXPECT_EQ(Detect(buf, false), r.generic) << HexStr(r.key, 4).str();
    EXPECT_EQ(Detect(buf, true), r.generic) << HexStr(r.key, 4).str();
  }
}

TEST(CryptLoop, OffspringLoopNamesUnlistedKitKeysOnly) {
  ScanBuffer unlisted = KitFixture(0x4D8B);
  Put(unlisted, 14, "E2F490");
  EXPECT_EQ(Detect(unlisted, false), "Offspring");
  ScanBuffer listed = KitFixture(0x5399);
  Put(listed, 14, "E2F490");
  EXPECT_EQ(Detect(listed, false), "Three_Tunes");
}

TEST(CryptLoop, V2pxShapesOnlyWithGenericNames) {
  struct Case {
    const char* hex;
    const char* generic;
    const char* plain;
  };
  const Case cases[] = {
      // Junk, then the xor at 9 with room before the loop.
      {"00 B91000 BE0001 90 3104 4646 E2F9", "V2Px", "Type_PSMPC2.41BF"},
      // Junk, then the xor too close to the loop: the kit key instead.
      {"00 B91000 BE0001 90 31 E2FC", "Type_PSMPC2.5D4F", "Type_PSMPC2.5D4F"},
      // xor dx,dx then two word xors with small modrm.
      {"00 B91000 BE0001 33D2 3104 3105 E2F8", "V2Px", ""},
      // Only one of them.
      {"00 B91000 BE0001 33D2 3104 3115 E2F8", "Type_V2Px", ""},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = ScanBlock(0, c.hex);
    EXPECT_EQ(Detect(buf, true), c.generic) << c.hex;
    EXPECT_EQ(Detect(buf, false), c.plain) << c.hex;
  }
}

TEST(CryptLoop, KitNeedsItsLoadsAndAnEarlyLoop) {
  // The kit example with mov sp as second load, with cx loaded with 0, or with a jnz loop: no
  // kit key; the xor shape of the next step remains, given only with generic names.
  const char* const misses[] = {
      "BC0001 B91000 3104 4646 E2FA",
      "BE0001 B90000 3104 4646 E2FA",
      "BE0001 B91000 3104 4646 75FA",
  };
  for (const char* hex : misses) {
    const std::string generic = Detect(ScanBlock(0, hex), true);
    EXPECT_EQ(generic.rfind("Type_Crypt3a.", 0), 0u) << hex << ": " << generic;
    EXPECT_EQ(Detect(ScanBlock(0, hex), false), "") << hex;
  }
}

// ---------------------------------------------------------------------------------------------
// Word operation with two incs, then filler and two bytes solved for CodeHash4 of the loop's
// last four bytes. The loop instruction is picked by the key's low byte.
ScanBuffer IncDecFixture(std::uint16_t key) {
  for (const std::uint8_t op : {0x75, 0xE2, 0xEB}) {
    for (int disp = 0xF0; disp <= 0xF8; ++disp) {
      if (((16 * op + disp) & 0xFF) != (key & 0xFF)) continue;
      const Pos d = 255 - disp, p = 4, l = p + d;
      ScanBuffer buf = ScanBlock(0, "B91000 81343412 4646");
      for (Pos i = p + 6; i < l - 1; ++i) PutByte(buf, i, 0x90);
      PutByte(buf, l - 1, op);
      PutByte(buf, l, static_cast<std::uint8_t>(disp));
      for (int b0 = 0; b0 < 256; ++b0) {
        for (int b1 = 0; b1 < 256; ++b1) {
          const auto ok = [&](Pos at, int v) {
            return at == p + 4 || at == p + 5 ? v >= 0x40 && v <= 0x4F
                                              : Neutral(static_cast<std::uint8_t>(v));
          };
          if (!ok(l - 3, b0) || !ok(l - 2, b1)) continue;
          PutByte(buf, l - 3, static_cast<std::uint8_t>(b0));
          PutByte(buf, l - 2, static_cast<std::uint8_t>(b1));
          if (CodeHash4(buf, l - 4) == key) return buf;
        }
      }
    }
  }
  throw std::logic_error("no inc/dec fixture");
}

TEST(CryptLoop, WordOperationWithTwoIncs) {
  const Row rows[] = {
      {0xB518, "CryptCOM", nullptr},
      {0xB517, "Malatine", nullptr},
      {0x41A5, "PS-MPC.Annihilator", nullptr},
      {0x8217, "PS-MPC.Grease", nullptr},
      {0x8218, "November", nullptr},
      {0x8746, "PS-MPC.Hooters", nullptr},
      {0xC546, "PS-MPC.Hooters", nullptr},
      {0xAA47, "ARCV9", nullptr},
      {0x1545, "PS-MPC", nullptr},
      {0xC647, "PS-MPC", nullptr},
      {0x1645, "Type_FamCrypt1.1645", nullptr},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = IncDecFixture(r.key);
    EXPECT_EQ(Detect(buf, false), r.generic) << HexStr(r.key, 4).str();
  }
}

// Word operation, then add si,2 (a pointer step), filler, and the loop's last eight bytes
// solved for CodeHash8.
ScanBuffer PointerStepFixture(std::uint16_t h) {
  const std::uint8_t disp = DispForHash8(h);
  const Pos p = 4, l = p + (255 - disp);
  ScanBuffer buf = ScanBlock(0, "B91000 81343412 83C602");
  for (Pos i = p + 7; i < l - 7; ++i) PutByte(buf, i, 0x00);
  PutByte(buf, l - 1, 0xE2);
  PutByte(buf, l, disp);
  SolveFree(buf, CodeHash8, 4, 8, l - 7, l - 7, 6, h);
  return buf;
}

TEST(CryptLoop, WordOperationWithPointerStep) {
  const Row rows[] = {
      {0x105F, "Radyum.xxx", nullptr},
      {0xAC5F, "Radyum.xxx", nullptr},
      {0xB817, "BW.AOS", nullptr},
      {0x652F, "Whale.9216", nullptr},
      {0xBB80, "PS-MPC.Annihilator.A", nullptr},
      {0xE680, "PS-MPC.Annihilator.B", nullptr},
      {0x31B8, "AHPSMG", nullptr},
      {0xFFB4, "BW", nullptr},
      // Its low 12 bits are a row of the second table, the whole value wins.
      {0x645E, "PS-MPC.Ear.Ear", nullptr},
      // The second table, by the low 12 bits.
      {0x105E, "PS-MPC.FaCr2", nullptr},
      {0x11D8, "PS-MPC.Hooters", nullptr},
      {0x1221, "Beetle", nullptr},
      {0xFABC, "Shellcode.Ode.Marte", nullptr},
      {0x13FD, "EquipoA.1972", nullptr},
      {0x151E, "Ear.960", nullptr},
      {0x1D1E, "MMCA", nullptr},
      {0x17E9, "BW.FaCr2", nullptr},
      {0x19D9, "ARCV.FaCr2", nullptr},
      {0x1F6D, "PS-MPC.FaCr2", nullptr},
      {0x1234, "Type_FamCrypt2.0234", nullptr},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = PointerStepFixture(r.key);
    EXPECT_EQ(Detect(buf, false), r.generic) << HexStr(r.key, 4).str();
  }
}

// Word operation, filler solved for the compare-string key, then cmpsb (before or two before
// the loop instruction) and the loop. K shifts in the bytes from the operation's fifth byte to
// the loop's displacement.
std::uint16_t CmpsKeyOf(const ScanBuffer& buf, Pos p, Pos l) {
  std::uint32_t k = 256u * ByteAt(buf, p - 1) + ByteAt(buf, p);
  for (Pos i = p + 4; i <= l; ++i) k = (2 * k + ByteAt(buf, i - 1)) & 0xFFFF;
  return static_cast<std::uint16_t>(k);
}

ScanBuffer CmpsFixture(std::uint16_t key, bool cmpsLast) {
  const std::string tail = cmpsLast ? "A6" : "A690";
  const Pos tailLen = cmpsLast ? 3 : 4;
  for (Pos m = 8; m <= 20; ++m) {
    for (const std::uint8_t op : {0x75, 0xE2, 0xEB}) {
      const Pos p = 4, l = p + 3 + m + tailLen, d = l - p;
      const int disp = 255 - static_cast<int>(d);
      if (disp < 0xE0 || disp > 0xFA) continue;
      ScanBuffer buf = ScanBlock(0, "B91000 81343412");
      Put(buf, p + 4 + m, tail);
      PutByte(buf, l - 1, op);
      PutByte(buf, l, static_cast<std::uint8_t>(disp));
      for (Pos i = p + 4; i < p + 4 + m; ++i) PutByte(buf, i, 0);
      std::uint32_t rest = (key - CmpsKeyOf(buf, p, l)) & 0xFFFF;
      bool neutral = true;
      for (Pos i = p + 4; i < p + 4 + m; ++i) {
        const Pos shift = l - i;
        if (shift >= 16) continue;
        const std::uint32_t weight = 1u << shift;
        const std::uint32_t digit = std::min<std::uint32_t>(255, rest / weight);
        PutByte(buf, i, static_cast<std::uint8_t>(digit));
        rest -= digit * weight;
        neutral = neutral && Neutral(static_cast<std::uint8_t>(digit));
      }
      if (neutral && CmpsKeyOf(buf, p, l) == key) return buf;
    }
  }
  throw std::logic_error("no cmps fixture");
}

TEST(CryptLoop, WordOperationWithCompareString) {
  const Row last[] = {
      {0x0D79, "HtTM.Bastard", nullptr},
      {0x0EB9, "HtTM.Bastard", nullptr},
      {0x1234, "Type_Crypt4.1234", nullptr},
  };
  for (const Row& r : last) {
    EXPECT_EQ(Detect(CmpsFixture(r.key, true), false), r.generic) << HexStr(r.key, 4).str();
  }
  const Row before[] = {
      {0x187E, "PS-MPC", nullptr},
      {0x1AFE, "HtTM.Bastard", nullptr},
      {0x0D79, "Type_Crypt5.0D79", nullptr},
  };
  for (const Row& r : before) {
    EXPECT_EQ(Detect(CmpsFixture(r.key, false), false), r.generic) << HexStr(r.key, 4).str();
  }
}

TEST(CryptLoop, CsPrefixBeforeTheWordOperation) {
  // The loop's target is the CS prefix; the operation after it is classified (46 46 E2 F7 gives
  // B517h). Another prefix is not stepped over.
  EXPECT_EQ(Detect(ScanBlock(0, "B91000 2E81043412 4646 E2F7"), false), "Malatine");
  EXPECT_EQ(Detect(ScanBlock(0, "B91000 3E81043412 4646 E2F7"), false), "");
}

// ---------------------------------------------------------------------------------------------
// xor [si],ax at 1, the one-byte target at 3, then the second fingerprint's eight bytes and the
// first's.
ScanBuffer XorShapeFixture(std::uint16_t h1, std::uint16_t h2, std::string_view target = "46") {
  const std::uint8_t disp = DispForHash8(h1);
  const Pos p = 3, l = p + (255 - disp);
  ScanBuffer buf = ScanBlock(0, "3104");
  Put(buf, p, target);
  for (Pos i = p + 1; i < l - 1; ++i) PutByte(buf, i, 0x00);
  PutByte(buf, l - 1, 0xE2);
  PutByte(buf, l, disp);
  hashsolver::PutCodeHash8(buf, l - 16, h2);
  SolveFree(buf, CodeHash8, 4, 8, l - 7, l - 7, 6, h1);
  return buf;
}

TEST(CryptLoop, XorShapeRows) {
  struct Case {
    std::uint16_t h1, h2;
    const char* generic;
    const char* plain;
  };
  const Case cases[] = {
      {0x03E2, 0xEE85, "[unp]", "[unp]"},
      {0x03E2, 0xEE86, "Type_Crypt3a.03E2-EE86", ""},
      {0x2FE0, 0x1234, "WeizenBier", "WeizenBier"},
      {0x31E0, 0x0000, "WeizenBier", "WeizenBier"},
      {0x58A1, 0x3D32, "Vienna.C3a2", "Vienna.C3a2"},
      {0x62C1, 0xFFFF, "BW", "BW"},
      {0x9D60, 0x93E7, "Lesson_I.Paradise", "Lesson_I.Paradise"},
      {0x9D60, 0xA3E7, "Lesson_I", "Lesson_I"},
      {0x9D60, 0xB3E7, "Type_Crypt3a.9D60-B3E7", ""},
      {0x9D9D, 0x4321, "SillyC", "SillyC"},
      {0xB920, 0x5ADF, "Trance", "Trance"},
      {0xB920, 0x0ADF, "Trance", "Trance"},
      {0xB920, 0x5ADE, "Type_Crypt3a.B920-5ADE", ""},
      {0xC715, 0x4008, "Annihilator.Spawn.A", "Annihilator.Spawn.A"},
      {0xC715, 0x33D8, "Annihilator.Spawn.B", "Annihilator.Spawn.B"},
      {0xCC2A, 0x72F0, "Wrzod", "Wrzod"},
      {0xCC2A, 0x8C20, "Ill", "Ill"},
      {0xCC2A, 0x1111, "Type_Crypt3b.1111", "Type_Crypt3b.1111"},
      {0xDD61, 0xD60E, "Tero", "Tero"},
      {0xDD61, 0x470B, "Mantis", "Mantis"},
      {0xDD61, 0xF70B, "Mantis", "Mantis"},
      {0xDD61, 0x42EA, "JVW", "JVW"},
      {0xDD61, 0x41FA, "JVW", "JVW"},
      {0xDD61, 0x2222, "Type_Crypt3c.2222", "Type_Crypt3c.2222"},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = XorShapeFixture(c.h1, c.h2);
    const std::string what = HexStr(c.h1, 4).str() + "/" + HexStr(c.h2, 4).str();
    EXPECT_EQ(Detect(buf, true), c.generic) << what;
    EXPECT_EQ(Detect(buf, false), c.plain) << what;
  }
}

// ---------------------------------------------------------------------------------------------
// Byte xor at 1 with modrm m and an inc or dec at 5, filler, then two bytes solved for the key.
ScanBuffer ByteXorFixture(std::uint16_t key) {
  const std::array<std::uint8_t, 9> modrms = {0x04, 0x07, 0x2C, 0x2F, 0x34, 0x35, 0x37, 0x74, 0x76};
  for (const std::uint8_t modrm : modrms) {
    for (int inc = 0x40; inc <= 0x4F; ++inc) {
      for (const std::uint8_t op : {0x75, 0xE2, 0xEB}) {
        for (int disp = 0xE0; disp <= 0xF7; ++disp) {
          const int base = 4 * 0x30 + 2 * modrm + inc;
          const std::uint32_t high = (key - base - 16 * op - disp) & 0xFFFF;
          if ((high & 0xFF) != 0) continue;
          for (int b0 = 0; b0 < 16; ++b0) {
            const auto b1 = static_cast<std::uint8_t>((high >> 8) - 16 * b0);
            if (!Neutral(b1) || b1 == 0xA6 || b1 == 0xA7) continue;
            const Pos l = 1 + (255 - disp);
            ScanBuffer buf = ScanBlock(0, "30");
            PutByte(buf, 2, modrm);
            Put(buf, 3, "1234");
            PutByte(buf, 5, static_cast<std::uint8_t>(inc));
            for (Pos i = 6; i < l - 3; ++i) PutByte(buf, i, 0x90);
            PutByte(buf, l - 3, static_cast<std::uint8_t>(b0));
            PutByte(buf, l - 2, b1);
            PutByte(buf, l - 1, op);
            PutByte(buf, l, static_cast<std::uint8_t>(disp));
            return buf;
          }
        }
      }
    }
  }
  throw std::logic_error("no byte xor fixture");
}

TEST(CryptLoop, ByteXorRows) {
  const Row rows[] = {
      {0x019E, "TVED", nullptr},
      {0x3248, "Ming", nullptr},
      {0x5329, "[TPC-Scramble]", nullptr},
      {0x5626, "[TPC-Scramble]", nullptr},
      {0x5627, "Ash", nullptr},
      {0xA626, "Penthouse", nullptr},
      {0xF626, "Penthouse", nullptr},
      {0x1111, "Type_Crypt6.1111", nullptr},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = ByteXorFixture(r.key);
    EXPECT_EQ(Detect(buf, false), r.generic) << HexStr(r.key, 4).str();
  }
}

// ---------------------------------------------------------------------------------------------
// Operand-size prefix at 1, loop E2h F0h at 15, and the eight bytes from 12 to 19 solved.
ScanBuffer OperandSizeFixture(std::uint16_t h) {
  const Pos l = 16;
  ScanBuffer buf = ScanBlock(0, "66");
  for (Pos i = 2; i < l - 1; ++i) PutByte(buf, i, 0x00);
  Put(buf, l - 1, "E2F0");
  for (Pos i = l + 1; i <= l + 3; ++i) PutByte(buf, i, 0x00);
  const std::uint32_t rest = (h - CodeHash8(buf, l - 5)) & 0xFFFF;
  PutByte(buf, l - 2, static_cast<std::uint8_t>((rest >> 10) & 0x3F));
  hashsolver::PutCodeHash8(buf, l - 5, h, 3);
  return buf;
}

TEST(CryptLoop, OperandSizeRows) {
  const Row rows[] = {
      {0x027C, "Executioner/v2304", "Executioner/v2304"},
      {0xE9BC, "Executioner/v2304", "Executioner/v2304"},
      {0x38EE, "Slowly", "Slowly"},
      {0x3A03, "Slowly", "Slowly"},
      {0xBB72, "Ieronim", "Ieronim"},
      {0x1234, "Type_Argyle.1234", ""},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = OperandSizeFixture(r.key);
    EXPECT_EQ(Detect(buf, true), r.generic) << HexStr(r.key, 4).str();
    EXPECT_EQ(Detect(buf, false), r.plain) << HexStr(r.key, 4).str();
  }
  // xor eax, imm32 within 16 bytes of the target names the engine before any fingerprint.
  ScanBuffer argyle = OperandSizeFixture(0xBB72);
  Put(argyle, 6, "6635");
  EXPECT_EQ(Detect(argyle, false), "Argyle");
}

TEST(CryptLoop, OperandSizeKeepsAnEarlierName) {
  // With a crypt operation seen, the xor shape's name stays when the operand-size fingerprint
  // has no row.
  const ScanBuffer buf = XorShapeFixture(0x9D9D, 0x0000, "66");
  EXPECT_EQ(Detect(buf, true), "SillyC");
}

// ---------------------------------------------------------------------------------------------
TEST(CryptLoop, RegisterShapes) {
  struct Case {
    const char* hex;
    const char* want;
  };
  const Case cases[] = {
      // mov cx,1; mov dx,80h; nop at the target; jnz back 25.
      {"B90100 BA8000 90 0000000000000000000000000000000000000000000000 75E6", "WWT.Sabrina"},
      {"B90100 BA8100 90 0000000000000000000000000000000000000000000000 75E6", ""},
      {"B90200 BA8000 90 0000000000000000000000000000000000000000000000 75E6", ""},
      // mov word [4],1; mov cx,901h; xor byte [si],12h; jnz back 7.
      {"C70604000100 B90109 803412 000000 75F8", "Lawine.Tarnhold"},
      {"C70604000100 B90008 803412 000000 75F8", ""},
      {"C70604000200 B90109 803412 000000 75F8", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(ScanBlock(0, c.hex), false), c.want) << c.hex;
    EXPECT_EQ(Detect(ScanBlock(0, c.hex), true), c.want) << c.hex;
  }
}

// ---------------------------------------------------------------------------------------------
// `prefix`, mov di (so that the register key plus the displacement is k), the target `op`,
// seven bytes solved for CodeHash8 from the target, filler, and the loop. With `h1` the loop's
// last eight bytes are solved too.
ScanBuffer RegisterKeyFixture(std::string_view prefix, std::uint8_t op, std::uint16_t k,
                              std::uint16_t h2, std::uint8_t disp = 0xF0, int h1 = -1) {
  const Pos p = static_cast<Pos>(prefix.size() / 2) + 4;
  const Pos l = p + (255 - disp);
  ScanBuffer buf = ScanBlock(0, prefix);
  const auto di = static_cast<std::uint16_t>(k - disp);
  PutByte(buf, p - 3, 0xBF);
  PutByte(buf, p - 2, static_cast<std::uint8_t>(di & 0xFF));
  PutByte(buf, p - 1, static_cast<std::uint8_t>(di >> 8));
  PutByte(buf, p, op);
  for (Pos i = p + 8; i < l - 1; ++i) PutByte(buf, i, 0x00);
  PutByte(buf, l - 1, 0xE2);
  PutByte(buf, l, disp);
  hashsolver::PutCodeHash8(buf, p - 1, h2);
  if (h1 >= 0) SolveFree(buf, CodeHash8, 4, 8, l - 7, l - 7, 6, static_cast<std::uint16_t>(h1));
  return buf;
}

TEST(CryptLoop, LodswRows) {
  struct Case {
    std::uint16_t k, h2;
    const char* generic;
    const char* plain;
  };
  const Case cases[] = {
      {0x00F4, 0x1234, "ExeHdr.Olya.1234", "ExeHdr.Olya.1234"},
      {0x00F4, 0x5F7F, "[WinSxS 2x]", "[WinSxS 2x]"},
      {0x00F4, 0x538E, "[WinSxS 2x]", "[WinSxS 2x]"},
      {0x00F4, 0xA949, "[WinSxS 2x]", "[WinSxS 2x]"},
      // The lodsw's position, right-aligned in three characters.
      {0x40F9, 0x0000, "Paraguay.CryptCom/  4", "Paraguay.CryptCom/  4"},
      {0xE0F9, 0x0000, "Paraguay.CryptCom/  4", "Paraguay.CryptCom/  4"},
      {0x3505, 0x0000, "Hellfire", "Hellfire"},
      {0xF52A, 0x0000, "Hellfire", "Hellfire"},
      {0x15D1, 0x0000, "Leprosy", "Leprosy"},
      {0xF605, 0x0000, "Leprosy", "Leprosy"},
      {0x3CE0, 0x0000, "[DC]", "[DC]"},
      {0xC590, 0x0000, "ICE:Dropper{Gen}", "ICE:Dropper{Gen}"},
      {0x6238, 0x0000, "Boot.Shim", "Boot.Shim"},
      {0x50FA, 0x0000, "SillyC.WL50FA", "SillyC.WL50FA"},
      {0x70F6, 0x0000, "AVCS.Gen.WL", "AVCS.Gen.WL"},
      {0x1234, 0x0000, "Type_FamWL.1234", ""},
  };
  for (const Case& c : cases) {
    const ScanBuffer buf = RegisterKeyFixture("", 0xAD, c.k, c.h2);
    EXPECT_EQ(Detect(buf, true), c.generic) << HexStr(c.k, 4).str();
    EXPECT_EQ(Detect(buf, false), c.plain) << HexStr(c.k, 4).str();
  }
}

TEST(CryptLoop, LodswReplacesTheXorShapeName) {
  // xor [si],ax before: the xor shape gives its generic name or "BW" first.
  const ScanBuffer listed = RegisterKeyFixture("3104", 0xAD, 0x6238, 0x0000);
  EXPECT_EQ(Detect(listed, true), "Boot.Shim");
  const ScanBuffer unlisted = RegisterKeyFixture("3104", 0xAD, 0x1234, 0x0000);
  EXPECT_EQ(Detect(unlisted, true), "Type_FamWL.1234");
  EXPECT_EQ(Detect(unlisted, false), "");
  const ScanBuffer bw =
      RegisterKeyFixture("3104", 0xAD, 0x1234, 0x0000, DispForHash8(0x62C1), 0x62C1);
  EXPECT_EQ(Detect(bw, false), "BW");
  EXPECT_EQ(Detect(bw, true), "Type_FamWL.1234");
}

TEST(CryptLoop, ByteSubtractionRows) {
  const Row rows[] = {
      {0x00F8, "Youth", "Youth"},       {0xC548, "Youth", "Youth"},
      {0xCFF8, "Equinox", "Equinox"},   {0x45BB, "Dune", "Dune"},
      {0x9126, "Bolero", "Bolero"},     {0x70F8, "Merlin", "Merlin"},
      {0xC113, "Oggo", "Oggo"},         {0xA2C9, "Preboot.A", "Preboot.A"},
      {0x7BB9, "Cmosmess", "Cmosmess"}, {0xF111, "HeyHunter", "HeyHunter"},
      {0x1234, "Type_FamY.1234", ""},
  };
  for (const Row& r : rows) {
    const ScanBuffer buf = RegisterKeyFixture("", 0x28, r.key, 0x0000);
    EXPECT_EQ(Detect(buf, true), r.generic) << HexStr(r.key, 4).str();
    EXPECT_EQ(Detect(buf, false), r.plain) << HexStr(r.key, 4).str();
  }
}

// ---------------------------------------------------------------------------------------------
TEST(CryptLoop, SpeAndPojerShapes) {
  struct Case {
    const char* hex;
    const char* generic;
    const char* plain;
  };
  const Case cases[] = {
      // Three loads (the third's high byte 07h at 9), cs: xor at 13, jnz back to the prefix.
      {"B80100 BB0200 BE0007 9090 2E3105 4646 75F9", "SPE:Alive", "SPE:Alive"},
      {"909090 BB0200 BE0007 9090 2E3105 4646 75F9", "", ""},
      // cli; push es; push ds; call $+3; pop si; xor [bx],dl; jnz back 6.
      {"FA061E E800005E 3017 464690 75F9", "Pojer", "Pojer"},
      {"FA061E 9000005E 3017 464690 75F9", "Type_FamPojer.0000", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Detect(ScanBlock(0, c.hex), true), c.generic) << c.hex;
    EXPECT_EQ(Detect(ScanBlock(0, c.hex), false), c.plain) << c.hex;
  }
}

TEST(CryptLoop, ReadsNothingPastPosition120) {
  // Whatever lies behind position 120 cannot change the verdict.
  const ScanBuffer base = KitFixture(0x5399);
  ScanBuffer changed = base;
  for (Pos i = 121; i <= static_cast<Pos>(kScanBufferSize); ++i) PutByte(changed, i, 0xE2);
  EXPECT_EQ(Detect(changed, false), Detect(base, false));
}

}  // namespace
