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
