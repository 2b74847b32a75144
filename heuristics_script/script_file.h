// Script, HTML and VBS worm heuristic: reads a file as text, line by line, scores each line for
// markup markers, weighted keywords and telling constructs, and collects a fingerprint of which
// of them occurred and the hashes of the lines they stood in. The fingerprint is looked up in
// the "wsm" signature-name file; a few families get a fallback name without a record.
#pragma once

#include <cstdint>
#include <string>

#include "core/text.h"
#include "platform/filesys.h"

// What the reading of one file gathered.
struct ScriptFindings {
  // The fingerprint: codes + "//" + line hashes (the wsm file's key).
  Text key;
  // Keyword weights and bonuses (16-bit, wrapping).
  std::uint16_t score = 0;
  // The name used when the lookup gives none (the one set last while reading).
  Text fallbackName;
};

// Judges the file `fileName`, opened here a second time by name. `result` := empty for nothing
// found, else a detection name, a clean name from the wsm file, or the soft finding
// "Warning: Generic.JScript.Encrypted!". With `rawKey` no lookup is made and the fingerprint
// itself is named. `reportGeneric` allows the lookup's name for an unknown script with a high
// score and the encrypted-script warning. A file that cannot be opened gives an empty result.
void ScanScriptFile(Text& result, const std::string& fileName, bool rawKey, bool reportGeneric);
// The same for `file`, opened by the caller, which keeps it open; named `fileName` in the I/O
// error line.
void ScanScriptFile(Text& result, OpenedFile& file, const std::string& fileName, bool rawKey,
                    bool reportGeneric);

// ScanScriptFile on a file already opened (by the caller, as `fileName`); closes it. A read or
// close failure writes "I/O-Error on " + fileName + "!" once, after the close, and the verdict
// rests on what was read before it.
void ScanScriptStream(Text& result, ByteFile& file, const std::string& fileName, bool rawKey,
                      bool reportGeneric);

// The reading alone: fingerprint, score and fallback name of an opened file.
ScriptFindings GatherScriptFindings(ByteFile& file, bool reportGeneric);

// The verdict for what was gathered from a file of `fileSize` bytes: the wsm lookup (unless
// `rawKey`), the fallback name, and "Script." in front of a name that does not tell its kind.
void NameScriptFindings(Text& result, const ScriptFindings& findings, std::uint64_t fileSize,
                        bool rawKey, bool reportGeneric);
