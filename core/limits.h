// Every fixed size and bound of the scanner, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

// Scanner texts (results, messages, names) are length-limited strings of this many characters.
inline constexpr std::size_t kMaxText = 255;

// One block of file bytes that the detectors examine; a window never holds more.
inline constexpr std::size_t kScanBufferSize = 8192;

// Byte value of every position of the scan block that no read filled, and of every position
// outside the block.
inline constexpr std::uint8_t kFillByte = 0xFF;

// The first read of every file: enough for the DOS header and the entry stubs.
inline constexpr std::size_t kHeaderSize = 64;

// The read at the new-style header offset of an MZ program.
inline constexpr std::size_t kNewHeaderSize = 32;

// The third window starts this many bytes before the end of the file.
inline constexpr std::int64_t kTailWindowBack = 4096;

// Files of this size or smaller are counted but never opened.
inline constexpr std::uint64_t kMinScanSize = 6;

// Slots of the DOS signature table; the table holds at most kMaxDosSigs - 1 rows.
inline constexpr int kMaxDosSigs = 5850;

// Bytes of one DOS signature pattern.
inline constexpr int kDosSigBytes = 14;

// Characters of a stored DOS signature name.
inline constexpr std::size_t kDosSigNameLen = 24;

// The widest file-name column of the progress and report lines.
inline constexpr int kMaxNameColumn = 120;

// Columns taken from the console width for the rest of a report line.
inline constexpr int kNameColumnReserve = 35;

// Console widths above this are warned about at start-up.
inline constexpr int kMaxConsoleWidth = 254;

// A command line longer than this gets a warning.
inline constexpr std::size_t kCommandLineWarnLength = 230;

// Frames walked by the crash report's call-stack dump.
inline constexpr int kMaxDumpFrames = 20;

// Read buffer of a signature-name file.
inline constexpr std::size_t kSigFileBufferSize = 16385;

// Codes 1..kNameCodeCount of a stored virus name stand for letter pairs.
inline constexpr int kNameCodeCount = 29;

// Packed bytes of a stored virus name at most: its hexadecimal line is read as at most
// kMaxText characters, and its first pair is the scramble byte.
inline constexpr std::size_t kMaxPackedName = kMaxText / 2 - 1;

// Characters of the size-and-feature text appended to a DOS signature finding.
inline constexpr std::size_t kMaxSuffixText = 35;

// Counter values tried for a finding's quarantine name when the name is taken already.
inline constexpr std::int32_t kQuarantineNameTries = 4096;

// Boot-code behaviour tags: a block shorter than this is not judged at all.
inline constexpr std::uint16_t kBootBehaviourMinLength = 32;

// Boot-code behaviour tags: the search window ends this many bytes before the block's length.
inline constexpr int kBootBehaviourWindowBack = 8;

// The resident-code chain needs this many bytes of code; shorter windows give nothing.
inline constexpr std::uint16_t kMinResidentScan = 28;

// Checks after the first of the resident-code chain see the window less this many bytes, as
// their fingerprints read up to 24 bytes behind a match.
inline constexpr std::uint16_t kResidentTailReserve = 24;

// The delta-call search of the code dispatcher stops this many bytes before the window's end.
inline constexpr std::uint16_t kDeltaCallTailReserve = 16;

// Bytes behind a decryptor's anchor in which its XOR and LOOP shapes are searched.
inline constexpr std::uint16_t kDecryptorShapeWindow = 32;
// Characters of the direct-action file-infector detector's working text.
inline constexpr std::size_t kMaxInfectorText = 150;

// Characters of the family name that the tiny COM virus heuristic builds.
inline constexpr std::size_t kMaxTinyName = 80;

// Bytes from the start of the code that the tiny COM virus heuristic weighs opcode by opcode.
inline constexpr std::uint16_t kTinyScanWindow = 222;
// Buffer lengths for which the junk-padded decryption-loop families are looked for.
inline constexpr int kFcwMinLength = 150;
inline constexpr int kFcwMaxLength = 5000;

// Characters kept of every text that the junk-padded loop classification stores.
inline constexpr std::size_t kFcwResultMax = 40;

// Lengths of the entry window, both excluded, on which the two decryptor recognisers are tried:
// the window of the two viruses they name is about 2,354 and 2,365 bytes long.
inline constexpr int kDecryptorWindowAbove = 2200;
inline constexpr int kDecryptorWindowBelow = 2800;
// Script detector: a line ends once it holds more than this many characters (so at most one
// more), or once more than kScriptLineMaxBytes bytes were read for it.
inline constexpr std::size_t kScriptLineMaxChars = 250;
inline constexpr std::uint16_t kScriptLineMaxBytes = 30000;
// Script detector: the reading stops after more than this many bytes of non-empty lines without
// markup while the score stays below kScriptLowScore ...
inline constexpr std::int64_t kScriptPlainTextBytes = 2600;
inline constexpr std::uint16_t kScriptLowScore = 4;
// ... and once its fingerprint holds this many characters.
inline constexpr std::size_t kScriptFingerprintFull = 220;
// Script detector: a line's hash sums this many of its first characters.
inline constexpr std::size_t kScriptHashChars = 64;

// Read buffer of a file read byte by byte (the script detector's).
inline constexpr std::size_t kByteFileBuffer = 65536;
// Read buffer of a file read as text by the IRC, batch and shell worm detector.
inline constexpr std::size_t kIrcReadBufferSize = 16385;

// The start search of that detector gives up on a step (one line, or two when the first is
// empty) that holds more characters than this.
inline constexpr std::int64_t kIrcStartStepChars = 3000;

// ... and once more lines than this were counted without a start marker.
inline constexpr int kIrcStartBlockLines = 15;

// Its line loop ends once the name or the key, each joined with the suffix, is this long.
inline constexpr std::size_t kIrcKeyLength = 220;

// The shell-script fingerprint ends once the key joined with the suffix is this long ...
inline constexpr std::size_t kShellKeyLength = 210;

// ... or once this many characters of the file were read.
inline constexpr std::int64_t kShellCharCount = 16000;
