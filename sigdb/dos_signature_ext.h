// The DOS signature extension file "sorvane.dse": further rows for the DOS signature table,
// one a line in fixed columns, read once at start-up after the built-in rows.
#pragma once

// Adds the rows of the extension file and, when the file was opened, checks every row of the
// table for a pattern that repeats an earlier row's whole pattern. A missing file is reported by
// one line and leaves the table as it is; a bad row or a full table ends the process with exit
// code 1, a duplicate with exit code 2.
void LoadDOSSignatureExtension();
