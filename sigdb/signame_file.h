// Signature-name files: text files of key-to-name records of the kinds "qxv" (DOS code
// families), "irc" (IRC-client script worms) and "wsm" (script and HTML worms). A lookup answers
// from the file of its kind as it is at that moment: it holds the file's lines in memory and
// reads the file again whenever it may have changed. Each file holds a self-test record whose
// name is the database version, checked at start-up.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/text.h"

// Line 2 of every signature-name file begins with this text (trailing blank included).
inline constexpr std::string_view SignatureDBVersion = "Internal DB Version 6.202302 # ";
// Key of the self-test record; its name decodes to SignatureDBVersion.
inline constexpr std::string_view SignatureSelfTestKey =
    "TestSignatur//Internal DB Version 6.202302 # ";

// Lookups remember where they found the file of each kind for the whole run (the search begins
// in the start directory, whichever directory the walk is in) and hold its lines; they search
// again only when it no longer opens. This drops what they hold, so that the next lookup
// searches anew.
void ForgetSigFileLocations();

// The wall clock that tells whether a file had changed shortly before it was read (nanoseconds
// since the epoch); tests may set another.
extern std::int64_t (*SigFileClock)();
// How often a signature-name file was read from the disk.
extern std::uint64_t SigFileReads;

// Looks `key` up in the signature-name file of `kind`. `result` is the decoded name of the first
// record whose key line equals `key` (case-sensitive), or empty. With no name, a `count` above
// 150 and `allowUnknown`, the name is "VBS.Unknown.R" + count; a name holding LOVELETTER or ZULU
// (any case) gets "/" + `size`. A missing file, a wrong version line or a bad hexadecimal pair
// in the matching record ends the program with exit code 9 after a fatal screen. A file that
// exists but cannot be opened gives an empty result.
void GetSigVirusName(Text& result, const Text& kind, const Text& key, std::int32_t size,
                     std::uint16_t count, bool allowUnknown);

// The lookup's fatal screen: the message, the program and `fileName`, the version needed; waits
// for ENTER (returns at the end of input), then ends the program with exit code 9.
[[noreturn]] void SigFileFatal(const Text& message, const Text& fileName);
// The self-test's fatal screen; waits for ENTER like SigFileFatal and ends with exit code 9.
[[noreturn]] void SignatureVersionFatal(const Text& reason);

// Start-up self-test of the irc and then the wsm file; a wrong answer is fatal (exit code 9).
void VerifyScriptSignatureFiles();

// The start-up checks of the signature-name files, in order: "sorvane.qxv" must be found (else
// exit code 42), its self-test must answer the version (else exit code 43), then
// VerifyScriptSignatureFiles.
void CheckSignatureFiles();
