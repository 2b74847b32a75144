// Console, path and process routines shared by the whole program: framed titles, shortened
// paths, the data-file search, folder creation, keys, the speaker and the one way out.
#pragma once

#include <cstdint>
#include <string>

#include "core/text.h"
#include "platform/filesys.h"

// The program file's full path, fixed by InitUtilities.
extern Text ProgramPath;

// Start-up step of the utilities: ProgramPath, an unfinished console line, a too-wide console.
void InitUtilities();

// `path` shortened to at most `width` characters for display: its first 3 characters, ".." and
// a tail that, where it can, starts at a directory separator. A UTF-8 letter that either cut
// lands inside is left out whole.
Text ShortenPath(const Text& path, std::uint8_t width);
int BannerWidth();
// "----=[ " + msg + " ]=----" filled with "-" up to BannerWidth.
Text BannerLine(const Text& msg);
// The colour of one character of a coloured line: 7, 3 below "0", 11 for "[" to "`", 9 above
// "z", 15 for character 254.
int CharClassColor(unsigned char c);
// Writes `text` in colours by character class, then a line break; leaves colour 7 set. Each run
// of characters of one colour is written at once.
void WriteColoredLine(const Text& text);
// Writes a plain line in colour 7.
void WritePlainLine(std::string_view text = {});

void FlushKeys();
void PlayTone(std::uint16_t hz, std::uint16_t ms);
// Silences the speaker, flushes and closes standard output and ends the process.
[[noreturn]] void HaltProgram(std::uint8_t code);

// The file name part of `path` without directory and without its last extension.
Text FileBaseName(const Text& path);
// The directory part of the expanded `path`, ending in the separator; the current directory
// when the part is empty.
Text ProgramDir(const Text& path);
// Looks for a data file: `name` itself, the program's folder and PATH, then the system's data
// folders. On a hit `found` is the full path and the result is true; else `found` is `name`.
// A relative name or folder of the search is taken from the directory the program was started
// in, never from the one the walk is in: a scanned tree cannot supply a data file. When that
// directory has no name, a hit in it stays a name relative to it; DataFileAt tells where it is.
bool FindDataFile(const Text& name, Text& found);
// Where the data file `found` (as FindDataFile gave it) lies: a relative name in a start
// directory that has no name, held open since start-up; else the name itself. The location
// refers to `found`, which must outlive it.
FileLocation DataFileAt(const std::string& found);
// Sets the directory that relative names of the data-file search are taken from; InitUtilities
// sets the current directory at start-up, or holds it open when it has no name.
void SetDataSearchStart(const std::string& dir);
// Creates every directory level of `path`, whatever its length, and gives the folder it names,
// open (closed, with the reason, when it cannot be opened); failures to create are ignored.
Directory MakeDirPath(std::string_view path);
