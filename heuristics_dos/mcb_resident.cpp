#include "heuristics_dos/mcb_resident.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/constant.h"
#include "core/pair_table.h"
#include "core/pattern_search.h"

namespace {

// Block offsets and search positions, signed so that no sum or difference can wrap.
using Pos = std::int64_t;

// Fingerprint tables, keyed (H16, H8) unless said otherwise. The rows named "MCB1.5051",
// "MCB2.DDBE-0309", "MCB3.CCE0-9103" and "MCB3.D910-9203" are families of their own whose
// names this scanner does not print; they are named from their stage and key so that a hit
// still ends the check with a finding.

// MCB1, the last chain block marked and handed to DOS.
constexpr std::array Mcb1Names = {
    Pair(0x13B0, 0xFE72, "Incest.Sister"),  //
    Pair(0x4130, 0x2BB2, "Incest.Daddy"),   //
    Pair(0x4EA2, 0xDDF0, "Deicide"),        //
    AnySub(0x5051, "MCB1.5051"),            //
    AnySub(0x50B1, "SFT"),                  //
    Pair(0x55A5, 0x7D7E, "Fighter"),        //
    Pair(0x6260, 0x7EFD, "YAM"),            //
    Pair(0x70F9, 0x1B07, "MutInt"),         //
    Pair(0x91A9, 0x52E8, "Cancerbero"),     //
    Pair(0xA23B, 0x5415, "Cancerbero"),     //
    Pair(0xEB87, 0xF75D, "Acid"),           //
    Pair(0xEBA7, 0xF761, "Acid"),           //
    Pair(0xEE2A, 0x0E36, "End_Of"),         //
    Pair(0xEF67, 0xF7D9, "Acid"),           //
    Pair(0xEFA7, 0xF7E1, "Acid"),           //
    Pair(0xF387, 0xF85D, "Acid"),
};
static_assert(IsPairTable(Mcb1Names));

// MCB2, the block size and the top-of-memory word lowered.
constexpr std::array Mcb2Names = {
    Pair(0x11F8, 0x3098, "PS_MPC"),          //
    Pair(0x367E, 0xC30C, "UVC"),             //
    Pair(0x59BE, 0x0309, "Bastard"),         //
    Pair(0x6DD4, 0xC30C, "UVC"),             //
    Pair(0x9BF8, 0x30BF, "UVC"),             //
    Pair(0xA35E, 0x80C2, "Annihilator"),     //
    Pair(0xA39C, 0xABDA, "Golgi"),           //
    Pair(0xB97C, 0xB2E0, "Golgi"),           //
    Pair(0xC85E, 0x80C2, "PS_MPC"),          //
    Pair(0xD9D4, 0xC260, "UVC"),             //
    Pair(0xDB72, 0xA7DA, "Deaf"),            //
    Pair(0xDDBE, 0x0309, "MCB2.DDBE-0309"),  //
    Pair(0xE1D4, 0xC260, "UVC"),
};
static_assert(IsPairTable(Mcb2Names));

// MCB2 code whose H16 is not in Mcb2Names, keyed by H8 alone.
constexpr std::array Mcb2NamesByH8 = {
    AnySub(0x0309, "PS_MPC (Mem)"),
    AnySub(0x80C2, "Annihilator"),
};
static_assert(IsPairTable(Mcb2NamesByH8));

// MCB3, the chain's last block tested, its size and the top of memory lowered.
constexpr std::array Mcb3Names = {
    Pair(0x0000, 0x0000, "[?]"),             //
    Pair(0x0306, 0xA376, "Trace"),           //
    Pair(0x0306, 0xBA8D, "Midinfector.A"),   //
    Pair(0x4FE2, 0xE5FA, "Hatred"),          //
    Pair(0x5D54, 0x5C94, "Ebola"),           //
    Pair(0x7602, 0x4301, "Trident"),         //
    Pair(0x8106, 0x0B90, "Midinfector.B"),   //
    Pair(0xC4A8, 0x1AF7, "Cluster"),         //
    AnySub(0xC72B, "Vice"),                  //
    Pair(0xC93C, 0x0D2A, "Russian_Killer"),  //
    Pair(0xCCE0, 0x9103, "MCB3.CCE0-9103"),  //
    Pair(0xD910, 0x9203, "MCB3.D910-9203"),  //
    Pair(0xE985, 0xD482, "Croatia"),         //
    Pair(0xF9B9, 0x0000, "Offspring"),
};
static_assert(IsPairTable(Mcb3Names));

// MCB4, the program's own block resized; keyed by H8 alone.
constexpr std::array Mcb4Names = {
    AnySub(0x3426, "[NDN SSaver]"),  //
    AnySub(0x3712, "[NDN SSaver]"),  //
    AnySub(0x3816, "[NDN SSaver]"),  //
    AnySub(0x5539, "Thke.1024"),     //
    AnySub(0x5A1C, "Thke.15360"),    //
    AnySub(0x60F7, "Thke.15360"),
};
static_assert(IsPairTable(Mcb4Names));

// FileOpen, a file opened for reading and writing, read, written and closed. The Generic row
// gives its text followed by H8.
constexpr std::array FileOpenNames = {
    Pair(0x5291, 0xC45C, "[SBfix]"),                        //
    AnySub(0x808D, "SunDevil"),                             //
    AnySub(0x80B5, "SunDevil"),                             //
    Pair(0x981C, 0xE809, "[f15]"),                          //
    Pair(0xAC5E, 0xF07B, "[SwapEcho]"),                     //
    Pair(0xAC5E, 0xF089, "[SwapEcho]"),                     //
    Pair(0xB1E4, 0x14DD, "Jerusalem.FOpen.A"),              //
    AnySub(0xB24C, "Type_Mut-Eng{1}?.", RowKind::Generic),  //
    Pair(0xB24C, 0x8C7D, "GCAE:Demo"),                      //
    Pair(0xB24C, 0xB0CC, "MME:Demo"),                       //
    Pair(0xB24C, 0xE239, "GCAE:Demo"),                      //
    Pair(0xB9AD, 0x24C5, "VCL.FOpen"),                      //
    Pair(0xBBE4, 0x64DD, "Jerusalem.FOpen.B"),              //
    Pair(0xBBE4, 0x6515, "Jerusalem.FOpen.B"),              //
    AnySub(0xD243, "Timid.C"),                              //
    Pair(0xEBF5, 0x32C7, "Vienna.FOpen.A"),
};
static_assert(IsPairTable(FileOpenNames));

// FileOpen code that FileOpenNames does not name, keyed by H8 alone, whatever H16 is.
constexpr std::array FileOpenNamesByH8 = {
    AnySub(0xA9DF, "BW.FOpen"),
    AnySub(0xEBC5, "BW.FOpen"),
};
static_assert(IsPairTable(FileOpenNamesByH8));

// One search of a stage: `pattern` (its first byte given as `first`) in the `window` bytes from
// block offset `start`. `pos` is the position just behind the match, counted from 1 at `start`.
// A window of no bytes finds nothing.
bool Find(const ScanBuffer& buf, Pos start, std::string_view pattern, std::uint8_t first,
          Pos window, Pos& pos) {
  std::uint16_t at = 0;
  const bool found = FCFraqWindow(buf, start, pattern, first, window, at);
  pos = at;
  return found;
}

// tag + hex(a) + "-" + hex(b).
Text PairKey(std::string_view tag, std::uint16_t a, std::uint16_t b) {
  return tag + HexStr(a, 4) + "-" + HexStr(b, 4);
}

// The name of (h16, h8) in a stage table; a listed h16 with another h8 gives nothing, an
// unlisted one the stage's key.
Text NameOrKey(std::span<const PairRow> names, std::string_view tag, std::uint16_t h16,
               std::uint16_t h8) {
  if (const PairRow* row = FindPair(names, h16, h8)) return row->text;
  if (HasKey(names, h16)) return {};
  return PairKey(tag, h16, h8);
}

// MOV BYTE PTR [0000h],5Ah; MOV WORD PTR [0001h],0008h; MOV WORD PTR [0003h],imm16.
Text Mcb1(const ScanBuffer& buf, std::uint16_t len) {
  Pos p1 = 0, p2 = 0, p3 = 0;
  if (!Find(buf, 0, "c60600005a", 0xC6, len, p1) ||
      !Find(buf, p1 - 1, "c70601000800", 0xC7, 15, p2) ||
      !Find(buf, p1 + p2 - 1, "c7060300", 0xC7, 24, p3)) {
    return {};
  }
  return NameOrKey(Mcb1Names, "Type_MCB1.", CodeHash16(buf, p1 + 13), CodeHash8(buf, p1 + 17));
}

// SUB WORD PTR [0003h],imm8; SUB WORD PTR [0012h],imm8; MOV AX,[0012h]; then MOV BYTE PTR and
// MOV WORD PTR stores. Searches 4 and 5 start from the first match's position plus the
// previous search's own position, and the fingerprints were taken that way.
Text Mcb2(const ScanBuffer& buf, std::uint16_t len) {
  Pos p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0;
  if (!Find(buf, 0, "832e0300", 0x83, len, p1) || !Find(buf, p1, "832e1200", 0x83, 6, p2) ||
      !Find(buf, p1 + p2 - 1, "a11200", 0xA1, 12, p3) ||
      !Find(buf, p1 + p3 + 2, "c606", 0xC6, 20, p4) ||
      !Find(buf, p1 + p4 + 3, "c706", 0xC7, 20, p5)) {
    return {};
  }
  const std::uint16_t h16 = CodeHash16(buf, p1 - 1);
  const std::uint16_t h8 = CodeHash8(buf, p1 + p5 + 4);
  if (const PairRow* row = FindPair(Mcb2Names, h16, h8)) return row->text;
  if (HasKey(Mcb2Names, h16)) return {};
  if (const PairRow* row = FindPair(Mcb2NamesByH8, h8, 0)) return row->text;
  return PairKey("Type_MCB2.", h16, h8);
}

// CMP BYTE PTR [0000h],5Ah; SUB WORD PTR [0003h],imm16 and SUB WORD PTR [0012h],imm16, each
// searched from the byte behind the compare. H8 is taken at the third search's own position
// from the start of the block.
Text Mcb3(const ScanBuffer& buf, std::uint16_t len) {
  Pos p1 = 0, p2 = 0, p3 = 0;
  if (!Find(buf, 0, "803e00005a", 0x80, len, p1) || !Find(buf, p1 - 1, "812e0300", 0x81, 32, p2) ||
      !Find(buf, p1 - 1, "812e1200", 0x81, 32, p3)) {
    return {};
  }
  return NameOrKey(Mcb3Names, "Type_MCB3.", CodeHash16(buf, p1 + 3), CodeHash8(buf, p3 + 3));
}

// ADD BX,0100h; MOV SP,BX; SHR BX,4; INC BX; MOV AH,4Ah; INT 21h. H8 starts at the match's last
// byte; H4 covers the three bytes before the match and its first byte, 0 when the match starts
// too close to the block's start to have three before it.
Text Mcb4(const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  Pos p1 = 0;
  if (!Find(buf, 0, "81C300018BE3C1EB0443B44ACD21", 0x81, len, p1)) return {};
  const std::uint16_t h8 = CodeHash8(buf, p1 - 2);
  const std::uint16_t h4 = p1 > 17 ? CodeHash4(buf, p1 - 18) : 0;
  if (const PairRow* row = FindPair(Mcb4Names, h8, 0)) return row->text;
  if (reportGeneric) return PairKey("Type_MCB4.", h8, h4);
  return {};
}

// MOV AX,3D02h; then within 128 bytes MOV AH,3Fh, MOV AH,40h behind it, and MOV AH,3Eh (searched
// again from the byte behind the open). The write only has to be there.
Text FileOpen(const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  Pos p1 = 0, p2 = 0, p3 = 0, p4 = 0;
  if (!Find(buf, 0, "b8023d", 0xB8, len, p1) || !Find(buf, p1 - 1, "b43f", 0xB4, 128, p2) ||
      !Find(buf, p1 + p2 - 1, "b440", 0xB4, 128, p3) || !Find(buf, p1 - 1, "b43e", 0xB4, 128, p4)) {
    return {};
  }
  const std::uint16_t h16 = CodeHash16(buf, p1 - 1);
  const std::uint16_t h8 = CodeHash8(buf, p1 + p4 - 1);
  if (const PairRow* row = FindPair(FileOpenNames, h16, h8)) {
    if (row->kind == RowKind::Generic) return row->text + HexStr(h8, 4);
    return row->text;
  }
  if (const PairRow* row = FindPair(FileOpenNamesByH8, h8, 0)) return row->text;
  if (reportGeneric) return PairKey("Type_FileOpen.", h16, h8);
  return {};
}

}  // namespace

void DetectMcbResident(Text& result, const ScanBuffer& buf, std::uint16_t len, bool reportGeneric) {
  result = Mcb1(buf, len);
  if (result.empty()) result = Mcb2(buf, len);
  if (result.empty()) result = Mcb3(buf, len);
  if (result.empty()) result = Mcb4(buf, len, reportGeneric);
  if (result.empty()) result = FileOpen(buf, len, reportGeneric);
}
