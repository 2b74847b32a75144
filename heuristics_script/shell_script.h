// Fingerprint of the body of a Unix shell or Perl script: every line that is neither empty nor
// a comment adds one piece to the key for each keyword group that it holds.
#pragma once

#include "heuristics_script/irc_scan.h"

// Reads the rest of the file of `s` and extends its key, until the end of the file, 16,000
// characters read, or a key of 210 characters with the suffix.
void ScanShellScript(IrcScan& s);
