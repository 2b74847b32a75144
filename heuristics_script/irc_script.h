// Worms that live in the event scripts of an IRC client, batch-file droppers, DEBUG scripts
// that build a program, and Unix shell scripts: the file is read as text, line by line; the
// first lines are searched for the start of such a script, and every further line is tested
// against fixed texts that name the worm, add a part to the name, or add a piece of the line
// to a fingerprint key. An unnamed script is looked up by its key in the irc signature-name
// file.
#pragma once

#include <string>

#include "core/text.h"
#include "platform/filesys.h"

// Judges the file `fileName`, which it opens itself. `result` is empty for nothing found, else
// the name; with `rawKey` it is the fingerprint key instead (the lookup is still made).
void ScanIrcScript(Text& result, const std::string& fileName, bool rawKey);
// The same for `file`, opened by the caller, which keeps it open.
void ScanIrcScript(Text& result, OpenedFile& file, bool rawKey);
