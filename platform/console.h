// Console services: coloured text, the progress line, key presses, the speaker.
// On a terminal, colours, clear-to-end-of-line and carriage-return progress lines are written;
// when standard output is redirected, plain lines only. A terminal whose TERM is "dumb" gets
// plain lines only too; with NO_COLOR set (and not empty) a terminal gets no colours.
#pragma once

#include <string>
#include <string_view>

// Sets up the console (terminal detection, width, key polling). Called once at start-up;
// the terminal's mode is restored on every way out of the process.
void ConsoleInit();
// Restores the terminal's mode and flushes output. Safe to call more than once.
void ConsoleRestore();

// The console window's width in columns (80 when there is no terminal).
int ConsoleWidth();
// 1-based column at which the next character will be written.
int ConsoleCursorColumn();

// Writes `text` with its C1 controls escaped (EscapeC1Controls, as "\x9B"): a name that was
// escaped and then cut inside a UTF-8 letter leaves a byte 0x80-0x9F outside a valid sequence,
// which a terminal that takes bytes as ISO 8859 would obey (0x9B begins a control sequence
// there). A letter is therefore given whole to one call: its bytes split over two calls are
// escaped too.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// Sets the foreground colour 0..15 (on a terminal that takes colours).
void ConsoleSetColor(int color);
// Restores the terminal's normal text attributes (on a terminal that takes colours).
void ConsoleResetAttributes();
// Clears from the cursor to the end of the line (on a terminal that is not "dumb").
void ConsoleClearEol();
// Writes a progress text that the next output overwrites: the text (its C1 controls escaped as
// ConsoleWrite escapes them), clear to end of line and a carriage return. Nothing is written
// where the line could not be cleared: when standard output is redirected or the terminal is
// "dumb".
void ConsoleProgress(std::string_view text);
void ConsoleFlush();

// True when a key press is waiting (only ever true when standard input is a terminal).
bool ConsoleKeyPressed();
// Reads and discards one pending key press.
void ConsoleReadKey();
// Reads one line from standard input; returns at end of input too.
std::string ConsoleReadLine();

void ConsoleSound(unsigned hz);
void ConsoleNoSound();
void ConsoleDelay(unsigned ms);

// Redirects everything the console writes into `sink` (tests); nullptr restores the real output.
void ConsoleCaptureTo(std::string* sink);
