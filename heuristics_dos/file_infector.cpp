#include "heuristics_dos/file_infector.h"

#include <string_view>

#include "core/constant.h"
#include "core/limits.h"
#include "core/pair_table.h"

namespace {

// Every table is keyed by one fingerprint; a Stop row ends the check with an empty result.

constexpr PairRow kFReloc1[] = {
    AnySub(0x026A, "_189(?)"),          AnySub(0x027B, "ARCV.TMTM"),
    AnySub(0x389F, "Cybertech"),        AnySub(0x38B1, "Kemerovo"),
    AnySub(0x3EDE, "MMIR.Paradise"),    AnySub(0x471E, "Omega"),
    AnySub(0x64FC, "PS_MPC(150)"),      AnySub(0x73BA, "Quartz I"),
    AnySub(0x8EFF, "CivilWar"),         AnySub(0x8F1F, "CivilWar"),
    AnySub(0x9E27, "Seventh_Son.Fire"), AnySub(0x9F2E, "RHKill_v06"),
    AnySub(0xA5BE, "VCL.Yankee"),       AnySub(0xB4BF, "Timid.E"),
    AnySub(0xC753, "ANNI_VCS.Nop1"),    AnySub(0xDEC3, "ANNI_VCS.Nop2"),
    AnySub(0xF3BA, "Quartz I_5"),
};
static_assert(IsPairTable(kFReloc1));

constexpr PairRow kFile1a[] = {
    AnySub(0x0409, "SMEG:Trivial"), AnySub(0x0482, "HtTM.Dumb.A"),    AnySub(0x0492, "HtTM.Dumb.B"),
    AnySub(0x4406, "ANNI_VCS11"),   AnySub(0x44DF, "HtTM.Dumb.D"),    AnySub(0x8492, "HtTM.Dumb.C"),
    AnySub(0x84DF, "HtTM.Dumb.E"),  AnySub(0xB6E0, "ARCV.Silly.Ice"), AnySub(0xD305, "Quartz_I5"),
    AnySub(0xF4C9, "Vengence"),
};
static_assert(IsPairTable(kFile1a));

constexpr PairRow kFile1b[] = {
    AnySub(0x0182, "ARCV (250a)"),  AnySub(0x0243, "Nazgul"),          AnySub(0x0266, "PS-MPC"),
    AnySub(0x093F, "BatVir"),       AnySub(0x1946, "Dropper.Trivial"), AnySub(0x1D02, "Trivial"),
    AnySub(0x1D53, "SMEG:Trivial"), AnySub(0x1E61, "File1b.1E61"),     AnySub(0x3D8A, "Nazgul"),
    AnySub(0x4050, "Trivial"),      AnySub(0x48B7, "MMIR.Tiny"),       AnySub(0x5769, "Trivial"),
    AnySub(0x5903, "Trivial"),      AnySub(0x6243, "Nazgul"),          AnySub(0x64F6, "Sirius"),
    AnySub(0x65EB, "WinQuiz"),      AnySub(0x6A43, "Nazgul"),          AnySub(0x6C58, "Druidic"),
    AnySub(0x6C6B, "Druidic"),      AnySub(0x6C8B, "Druidic"),         AnySub(0x6D8A, "Nazgul"),
    AnySub(0x79EC, "Nyliram"),      AnySub(0x8D8A, "Nazgul"),          AnySub(0x96CA, "VCL"),
    AnySub(0x97D2, "Virus_90"),     AnySub(0x9E27, "7th_Son.Arbeit"),  AnySub(0xA5BE, "VCL.Over_A"),
    AnySub(0xA5CA, "VCL.Over_B"),   AnySub(0xB4BF, "Timid.F"),         AnySub(0xCDBE, "VCL"),
    AnySub(0xD179, "PHB"),          AnySub(0xD9CD, "Lucky"),           AnySub(0xE9FB, "Druid"),
    AnySub(0xF4BE, "Milan.Demon"),  AnySub(0xF8BE, "Milan.Demon"),     AnySub(0xFB9A, "Nazgul"),
    AnySub(0xFBAA, "Trivial"),      AnySub(0xFBE6, "MMIR.Uniq"),
};
static_assert(IsPairTable(kFile1b));

constexpr PairRow kFileK2[] = {
    AnySub(0x00CC, "Deicide"),
    AnySub(0x01C5, "Deicide_II"),
    AnySub(0x01E1, "Deicide"),
    AnySub(0x0216, "Deicide"),
    AnySub(0x0286, "Deicide"),
    AnySub(0x1574, "SEEG"),
    AnySub(0x29A2, "SEEG"),
    AnySub(0x29F4, "SEEG"),
    AnySub(0x3CDD, "Deicide_II"),
    AnySub(0x3DCA, "Deicide"),
    AnySub(0x3FEC, "Deicide"),
    AnySub(0x499E, "Burger.Pirate"),
    AnySub(0x6654, "", RowKind::Stop),
    AnySub(0x79D7, "Crew 2480"),
    AnySub(0x80CC, "Deicide"),
    AnySub(0x9F3A, "Burger.A"),
    AnySub(0xAC6B, "Burger.B"),
    AnySub(0xFD7A, "Mephisto.G1"),
    AnySub(0xFFC4, "Deicide"),
    AnySub(0xFFE0, "Deicide_II"),
};
static_assert(IsPairTable(kFileK2));

constexpr PairRow kDeltaOffset[] = {
    AnySub(0x07DD, "AOS"),       AnySub(0x1AC5, "PS-MPC"),
    AnySub(0x23E1, "ARCV"),      AnySub(0x3C5C, "ARCV"),
    AnySub(0x3C6C, "ARCV"),      AnySub(0x6526, "IVP.WT"),
    AnySub(0x818C, "AOS"),       AnySub(0x8E2D, "[etfsboot.win10]"),
    AnySub(0xBBCA, "IVP.April"), AnySub(0xBDDE, "[Phrozen]"),
    AnySub(0xBF3D, "AOS"),       AnySub(0xBFA4, "[Prot40]"),
    AnySub(0xCB9D, "AOS"),       AnySub(0xD3DD, "AOS"),
    AnySub(0xDEA6, "IVP.SiC"),   AnySub(0xE87D, "AOS"),
    AnySub(0xF4DD, "AOS"),       AnySub(0xFB20, "Spanska"),
};
static_assert(IsPairTable(kDeltaOffset));

constexpr PairRow kDta[] = {
    AnySub(0x2FB8, "PS-MPC.Tiny"), AnySub(0x404E, "PS-MPC"), AnySub(0x64F5, "SillyC"),
    AnySub(0xBA01, "Estonia"),     AnySub(0xBDA9, "Fulld"),  AnySub(0xD020, "VLAD.Prodigy"),
    AnySub(0xDFB8, "HtTM.Tiny"),
};
static_assert(IsPairTable(kDta));

constexpr PairRow kFamDumb[] = {
    AnySub(0x095C, "Vienna"),       AnySub(0x1B4F, "Vienna"),          AnySub(0x207C, "Vienna"),
    AnySub(0x2B1E, "Vienna"),       AnySub(0x2BBA, "Vienna"),          AnySub(0x2BC2, "Vienna"),
    AnySub(0x3B49, "Vienna"),       AnySub(0x3CCD, "", RowKind::Stop), AnySub(0x4C75, "VME"),
    AnySub(0x5406, "Armagedon"),    AnySub(0x68D0, "TPE:ScanSlip"),    AnySub(0x75D4, "Vienna"),
    AnySub(0x7A94, "Vienna"),       AnySub(0x8A85, "Vienna"),          AnySub(0xA8B3, "Vienna"),
    AnySub(0xA934, "TPE:ScanSlip"), AnySub(0xB5D4, "Vienna"),          AnySub(0xC380, "Vienna"),
    AnySub(0xC382, "Vienna"),       AnySub(0xD581, "Vienna"),          AnySub(0xFC4E, "Kobrin"),
};
static_assert(IsPairTable(kFamDumb));

constexpr PairRow kInt2Fh[] = {
    AnySub(0x0148, "VLAD"),         AnySub(0x014C, "VLAD.Dir"), AnySub(0x0EBE, "[nt]"),
    AnySub(0x2B13, "Malware!4130"), AnySub(0x4B43, "[nls]"),    AnySub(0x69C9, "Anthrax"),
    AnySub(0xA294, "[svs]"),        AnySub(0xE12A, "Headache"), AnySub(0xE14A, "Headache"),
    AnySub(0xE152, "Headache"),     AnySub(0xE15E, "Headache"), AnySub(0xE16A, "Headache"),
    AnySub(0xE1CC, "Headache.624"), AnySub(0xF196, "[svs]"),    AnySub(0xFF6D, "VLAD.Insert"),
};
static_assert(IsPairTable(kInt2Fh));

constexpr PairRow kDropperK1[] = {
    AnySub(0x083B, "Horns"),
    AnySub(0x5DFA, "DAME.Lame"),
    AnySub(0xA6D7, "Neuroquila.N8fall.B"),
};
static_assert(IsPairTable(kDropperK1));

constexpr PairRow kDropperK2[] = {
    AnySub(0x052E, "PHX"),
    AnySub(0x072E, "PHX"),
    AnySub(0x076E, "PHX"),
    AnySub(0x07CE, "PHX"),
    AnySub(0x0BBE, "PHX"),
    AnySub(0x0BEE, "PHX"),
    AnySub(0x33D1, "Natas (Generation-1)"),
    AnySub(0x3401, "Natas (Generation-1)"),
    AnySub(0x34A5, "Natas (Generation-1)"),
    AnySub(0x34A9, "Natas (Generation-1)"),
    AnySub(0x34B9, "Natas (Generation-1)"),
    AnySub(0xFB5C, "PCBB"),
    AnySub(0xFD8E, "PHX"),
    AnySub(0xFDA2, "PCBB"),
    AnySub(0xFE5A, "PCBB"),
};
static_assert(IsPairTable(kDropperK2));

// Searches `pattern` in the `window` bytes from 0-based offset `start`; `pos` is the 1-based
// position, within the window, of the byte behind the match. The first byte is the pattern's.
bool Occurs(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::int64_t window, std::uint16_t& pos) {
  return FCFraqWindow(buf, start, pattern, window, pos);
}

bool Occurs(const ScanBuffer& buf, std::int64_t start, std::string_view pattern,
            std::int64_t window) {
  std::uint16_t pos = 0;
  return Occurs(buf, start, pattern, window, pos);
}

// A call of displacement 0 (the delta-offset trick) starting at one of the offsets 0 to 62.
bool DeltaCallNearStart(const ScanBuffer& buf) { return Occurs(buf, 0, "e80000", 64); }

// The generic name of a stage: its tag and fingerprint, or nothing without `reportGeneric`.
Text Generic(std::string_view tag, std::uint16_t value, bool reportGeneric) {
  return reportGeneric ? Text(tag) + HexStr(value, 4) : Text();
}

// The row of `value` in `table`: its name, empty for a Stop row, else the generic name.
Text FromTable(std::span<const PairRow> table, std::uint16_t value, std::string_view tag,
               bool reportGeneric) {
  const PairRow* row = FindPair(table, value, 0);
  if (row == nullptr) return Generic(tag, value, reportGeneric);
  return row->kind == RowKind::Stop ? Text() : Text(row->text);
}

struct Stage {
  const ScanBuffer& buf;
  std::uint16_t len;
  bool reportGeneric;
};

// Find first, open for reading and writing, close and write.
bool FindFirstInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2, p3, p4;
  if (!Occurs(st.buf, 0, "b44e", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "b8023d", 128, p2)) return false;
  if (!Occurs(st.buf, p1 + p2 - 1, "b43e", 128, p3)) return false;
  if (!Occurs(st.buf, p1 + p2 - 1, "b440", 128, p4)) return false;
  const std::uint16_t h16 = CodeHash16(st.buf, p1 + 4);
  std::uint16_t p = 0;
  if (DeltaCallNearStart(st.buf)) {
    s = FromTable(kFReloc1, h16, "Type_FReloc1.", st.reportGeneric);
  } else if (Occurs(st.buf, 9, "b90300", 128, p)) {
    // The eight bytes begin two bytes before the MOV CX,3.
    s = FromTable(kFile1a, CodeHash8(st.buf, p + 3), "Type_File1a.", st.reportGeneric);
  } else {
    s = FromTable(kFile1b, h16, "Type_File1b.", st.reportGeneric);
  }
  return true;
}

// The same with the open call's AH and AL set by two instructions, in either order.
bool SplitOpenInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2, p3, p4;
  if (!Occurs(st.buf, 0, "b44e", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "b43db002", 128, p2) && !Occurs(st.buf, p1, "b002b43d", 128, p2)) {
    return false;
  }
  if (!Occurs(st.buf, p1 + p2 - 1, "b43e", 128, p3)) return false;
  if (!Occurs(st.buf, p1 + p2 - 1, "b440", 128, p4)) return false;
  const std::uint16_t h16 = CodeHash16(st.buf, p1 + 4);
  if (DeltaCallNearStart(st.buf)) {
    if (h16 != 0) s = Generic("Type_FReloc2.", h16, st.reportGeneric);
  } else {
    s = FromTable(kFileK2, h16, "Type_FileK2.", st.reportGeneric);
  }
  return true;
}

// A byte-wise decryption loop whose match starts in the last 81 bytes of the scan (never
// before offset 0, never behind Len - 3).
bool DecryptionLoopNearEnd(const Stage& st, std::string_view pattern) {
  const std::int64_t start = static_cast<std::int64_t>(st.len) - 81;
  if (start >= 0) return Occurs(st.buf, start, pattern, 80);
  // Shorter scans: a window from offset 0 whose last match start is Len - 3.
  return Occurs(st.buf, 0, pattern, static_cast<std::int64_t>(st.len) - 1);
}

// The instruction behind the SUB of a delta-offset infector; `at` is the 0-based offset of
// that instruction.
Text DeltaShape(const Stage& st, std::int64_t at) {
  const std::uint8_t x = ByteAt(st.buf, at);
  const std::uint8_t y = ByteAt(st.buf, at + 1);
  if (x == 0xE8) return Generic("Type_FileE9.", WordAt(st.buf, at + 1), st.reportGeneric);
  if (x == 0xB9) return Generic("Type_FileB9.", WordAt(st.buf, at + 1), st.reportGeneric);
  if (x == 0x8D && (y & 0xF0) == 0x80) {
    return Generic("Type_File8D.", WordAt(st.buf, at + 2), st.reportGeneric);
  }
  if (x == 0x8D && y == 0xB6) {
    return Generic("Type_File8DB6.", WordAt(st.buf, at + 2), st.reportGeneric);
  }
  return Text();
}

// A call of displacement 0 followed by a SUB SI or SUB BP of the code's own offset.
bool DeltaOffsetInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2;
  if (!Occurs(st.buf, 0, "e80000", 96, p1)) return false;
  if (!Occurs(st.buf, p1, "81ee", 18, p2) && !Occurs(st.buf, p1, "81ed", 18, p2)) return false;
  const std::uint16_t h16 = CodeHash16(st.buf, p1 + 1);
  if (const PairRow* row = FindPair(kDeltaOffset, h16, 0); row != nullptr) {
    s = row->text;
    return true;
  }
  if (st.len > 64) {
    if (DecryptionLoopNearEnd(st, "882743e2")) s = "IVP";
    if (DecryptionLoopNearEnd(st, "302446e2")) s = "IVP";
  }
  if (s.empty()) s = DeltaShape(st, p1 + p2 + 1);
  if (s.empty()) s = Generic("Type_File03.", h16, st.reportGeneric);
  return true;
}

// Sets the disk transfer area to 80h, then sets a file's date and time.
bool DtaInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2;
  if (!Occurs(st.buf, 0, "b41aba8000cd21", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "b80157", 128, p2)) return false;
  s = FromTable(kDta, CodeHash16(st.buf, p1 + 5), "Type_DTA.", st.reportGeneric);
  return true;
}

// Sets a file's date and time and closes it, and sets the disk transfer area near the start.
bool FileDateInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2, p3;
  if (!Occurs(st.buf, 0, "b80157", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "b43ecd21", 32, p2)) return false;
  if (!Occurs(st.buf, 0, "b41a", 256, p3)) return false;
  s = FromTable(kFamDumb, CodeHash16(st.buf, p3 - 1), "Type_FamDumb.", st.reportGeneric);
  return true;
}

// Reaches DOS's file tables through INT 2Fh.
bool FileTableInfector(const Stage& st, Text& s) {
  std::uint16_t p1, p2, p3;
  if (!Occurs(st.buf, 0, "b82012", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "b81612", 32, p2)) return false;
  if (!Occurs(st.buf, p1, "268a1d", 32, p3)) return false;
  s = FromTable(kInt2Fh, CodeHash16(st.buf, p1 + 1), "Type_Int2Fh.", st.reportGeneric);
  return true;
}

// Writes a byte at 100h, then a word at 101h.
bool ByteWordDropper(const Stage& st, Text& s) {
  std::uint16_t p1, p2;
  if (!Occurs(st.buf, 0, "c6060001", st.len, p1)) return false;
  if (!Occurs(st.buf, p1 - 1, "c7060101", 16, p2)) return false;
  s = FromTable(kDropperK1, CodeHash8(st.buf, p1 + 1), "Type_DropperK1.", st.reportGeneric);
  return true;
}

// Writes a word at 100h, then a byte at 102h; a known decryptor tail clears the verdict.
bool WordByteDropper(const Stage& st, Text& s) {
  std::uint16_t p1, p2;
  if (!Occurs(st.buf, 0, "c7060001", st.len, p1)) return false;
  if (!Occurs(st.buf, p1, "c6060201", 12, p2)) return false;
  s = FromTable(kDropperK2, CodeHash8(st.buf, p1 + 1), "Type_DropperK2.", st.reportGeneric);
  if (Occurs(st.buf, 0, "fec047e2f861c706", st.len)) s.clear();
  return true;
}

using StageFn = bool (*)(const Stage&, Text&);
constexpr StageFn kStages[] = {FindFirstInfector, SplitOpenInfector, DeltaOffsetInfector,
                               DtaInfector,       FileDateInfector,  FileTableInfector,
                               ByteWordDropper,   WordByteDropper};

}  // namespace

void DetectFileInfector(Text& result, const ScanBuffer& buf, std::uint16_t len,
                        bool reportGeneric) {
  result.clear();
  if (len < 8) return;
  const Stage st{buf, len, reportGeneric};
  Text s;
  for (StageFn stage : kStages) {
    if (stage(st, s)) break;
  }
  s.truncate(kMaxInfectorText);
  if (s == " ") s.clear();
  result = s;
}
