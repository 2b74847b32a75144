// Console layer for POSIX terminals. Colours and cursor control are ANSI escape sequences,
// written only when standard output is a terminal: colours unless TERM is "dumb" or NO_COLOR is
// set, clearing to the end of the line unless TERM is "dumb". The C1 controls of every text
// written are escaped here: the shown lines are cut between letters, and this is the safety net
// behind them, so that no cut of a line, wherever it falls, leaves one.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/console.h"
#include "platform/escape.h"

namespace {

bool g_outIsTerminal = false;
// What the terminal on standard output is sent: colour and attribute escapes, and the
// clear-to-end-of-line escape (and with it the progress line).
bool g_colors = false;
bool g_clearEol = false;
bool g_inIsTerminal = false;
bool g_termSaved = false;
termios g_savedTerm{};
int g_width = 80;
int g_column = 1;
// The colour last sent to the terminal; -1 when unknown.
int g_color = -1;
std::string* g_sink = nullptr;

// Tracks the cursor column from what was written.
void Track(std::string_view text) {
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      g_column = 1;
    } else {
      ++g_column;
    }
  }
}

void Emit(std::string_view text) {
  // An empty view may carry no buffer at all, which fwrite must not be given.
  if (text.empty()) return;
  if (g_sink != nullptr) {
    g_sink->append(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

// Escape sequences go only to a real terminal that takes them, never into a capture or a
// redirected stream.
void EmitControl(bool allowed, std::string_view seq) {
  if (g_sink == nullptr && allowed) std::fwrite(seq.data(), 1, seq.size(), stdout);
}

// A variable that is set and not empty.
bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0;
}

// Calls `write` with `text`, its C1 controls escaped. Text without a byte above 0x7F holds none
// and is handed on as it is, without a copy.
template <typename Write>
void WithC1Escaped(std::string_view text, Write write) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      write(std::string_view(EscapeC1Controls(text)));
      return;
    }
  }
  write(text);
}

// Set while a progress line stands on the terminal (the next output overwrites it).
volatile sig_atomic_t g_progressShown = 0;

// An interrupt clears the progress line, gives the terminal back its own attributes and mode,
// then ends the program as the signal would. Only async-signal-safe calls here.
void RestoreAndReraise(int sig) {
  static constexpr char kClear[] = "\r\x1b[K";
  static constexpr char kReset[] = "\x1b[0m";
  // A progress line is shown only where clearing to the end of the line is allowed.
  if (g_progressShown && write(STDOUT_FILENO, kClear, sizeof kClear - 1) < 0) {
    // Nothing more can be done about a terminal that takes no output.
  }
  if (g_colors && write(STDOUT_FILENO, kReset, sizeof kReset - 1) < 0) {
    // As above.
  }
  if (g_termSaved) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
  g_termSaved = false;
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void ConsoleInit() {
  g_outIsTerminal = isatty(STDOUT_FILENO) != 0;
  // A terminal that names itself "dumb" knows no escape sequence; NO_COLOR asks for text
  // without colours.
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::string_view(term) == "dumb";
  g_clearEol = g_outIsTerminal && !dumb;
  g_colors = g_clearEol && !EnvSet("NO_COLOR");
  g_inIsTerminal = isatty(STDIN_FILENO) != 0;
  // A report that goes to a file or a pipe gets each line as it is written, so that an
  // interrupt loses none of it.
  if (!g_outIsTerminal) std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) signal(sig, RestoreAndReraise);
  winsize ws{};
  // The width comes from the terminal; without one the console counts as 80 columns.
  if (g_outIsTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    g_width = ws.ws_col;
  }
  // Key presses are polled only on a terminal: it is switched to unbuffered input without
  // echo, and restored on every way out.
  if (g_inIsTerminal && tcgetattr(STDIN_FILENO, &g_savedTerm) == 0) {
    termios raw = g_savedTerm;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      g_termSaved = true;
      std::atexit(ConsoleRestore);
    }
  }
}

void ConsoleRestore() {
  if (g_termSaved) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
    g_termSaved = false;
  }
  std::fflush(stdout);
}

int ConsoleWidth() { return g_width; }
int ConsoleCursorColumn() { return g_column; }

void ConsoleWrite(std::string_view text) {
  WithC1Escaped(text, [](std::string_view shown) {
    Emit(shown);
    Track(shown);
  });
  g_progressShown = 0;
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\n");
}

void ConsoleSetColor(int color) {
  // Colour 7, the normal text, is the terminal's default foreground (SGR 39), so a terminal
  // with a light background keeps its own text colour.
  static constexpr int kAnsi[16] = {30, 34, 32, 36, 31, 35, 33, 39, 90, 94, 92, 96, 91, 95, 93, 97};
  if (color < 0 || color > 15 || color == g_color) return;
  if (g_sink == nullptr && g_colors) g_color = color;
  EmitControl(g_colors, "\x1b[" + std::to_string(kAnsi[color]) + "m");
}

// Colour 7 is the terminal's own foreground; after a reset the terminal shows it, so setting
// colour 7 again writes nothing and the run leaves the terminal's colours as it found them.
void ConsoleResetAttributes() {
  EmitControl(g_colors, "\x1b[0m");
  g_color = 7;
}

void ConsoleClearEol() { EmitControl(g_clearEol, "\x1b[K"); }

void ConsoleProgress(std::string_view text) {
  // A progress line exists only on a terminal that can clear it; a redirected report holds only
  // whole lines.
  if (g_sink != nullptr || !g_clearEol) return;
  WithC1Escaped(text, [](std::string_view shown) {
    // An empty view may carry no buffer at all, which fwrite must not be given.
    if (!shown.empty()) std::fwrite(shown.data(), 1, shown.size(), stdout);
  });
  EmitControl(g_clearEol, "\x1b[K\r");
  std::fflush(stdout);
  g_column = 1;
  g_progressShown = 1;
}

void ConsoleFlush() { std::fflush(stdout); }

bool ConsoleKeyPressed() {
  if (!g_inIsTerminal) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(STDIN_FILENO, &set);
  timeval tv{0, 0};
  return select(STDIN_FILENO + 1, &set, nullptr, nullptr, &tv) > 0;
}

void ConsoleReadKey() {
  char c;
  if (read(STDIN_FILENO, &c, 1) <= 0) return;
}

std::string ConsoleReadLine() {
  // Back to line input, so that a terminal waits for ENTER; at the end of input it returns.
  ConsoleRestore();
  std::string line;
  char c;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// There is no speaker here: a tone only takes its time.
void ConsoleSound(unsigned) {}
void ConsoleNoSound() {}

void ConsoleDelay(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ConsoleCaptureTo(std::string* sink) {
  std::fflush(stdout);
  g_sink = sink;
}
