#include "heuristics_script/shell_script.h"

#include <string_view>

#include "core/limits.h"

namespace {

// Keywords of shell and Perl scripts as the line reader leaves them (upper case, without blanks,
// ".", "+", "{", "}" and ":"), blank-separated, in group order. A line adds one piece for each
// group of which it holds a keyword.
constexpr std::string_view kShellKeywordGroups[] = {
    "FOPEN CLOSE WHILE SOCKET EXIT ELSE DONE /USR/ /ETC/",
    "/BIN/ /SBIN/ AWK PING /VAR/ CHMOD BASH NETSTAT",
    "THEN FOREACH HTPP// PATH /LOCAL/ CHMOD /HOSTS CHATTR GREP",
    "SPLIT SUBSTR FUNCTION RETURN FILESIZE READFILE ISSET WRITE PRINTF",
    "SLEEP SOCKET PERL USE UNLESS DIE CLOSE ARGV EXIT",
    "REPLACE SHELL FONT COLOR SELECT BACKGROUND STYLE SIZE INPUT",
    "PORT STDIN STDOUT STDERR SHELL OPEN WGET CURL DONE 777",
    "IRC SLEEP SERVER PORT CHDIR PROXY REQUIRE SYSREAD UNDEF SEND",
    "HANDLE DATA SHELL CODE STREAM GETPROTO BYNAME BIND MOUNT LOOP",
    "FORK ACCEPT ELIF \\XFF\\XFF\\ PUSH POP",
    "INSMOD RMMOD CHOP SCAN CAT /DEV/",
    "CLEAN ADORE /HOME TRUE GCC FALSE",
    "RM-RF FTP NOHUP \\X90\\X90\\ SCAN /TMP XARGS",
    "HEAD TAIL EXPLOIT \\X00\\X00\\ GREP EOF SED HACK BINMODE",
    "BASENAME CP$ $0> 2>/DEV/NULL TOUCH BASE64 SCAN",
    "CHAT BITCH VIRUS NICK PROXY SYSTEM AGENT EXEC SPLIT",
};
static_assert(std::size(kShellKeywordGroups) == 16);

bool ShellScanGoesOn(IrcScan& s) {
  return !s.file.AtEnd() && JoinedLength(s.wormName, s.nameSuffix) < kShellKeyLength &&
         s.charCount < kShellCharCount &&
         JoinedLength(s.fingerprint, s.nameSuffix) < kShellKeyLength;
}

// The next line that is neither empty nor a comment, or the last line of the file.
void ReadCommandLine(IrcScan& s) {
  do {
    ReadIrcLine(s);
  } while ((s.ircLine.empty() || s.ircLine[0] == '#') && !s.file.AtEnd());
}

}  // namespace

void ScanShellScript(IrcScan& s) {
  while (ShellScanGoesOn(s)) {
    ReadCommandLine(s);
    for (const std::string_view group : kShellKeywordGroups) {
      if (HoldsAnyWord(s.ircLine, group)) AddFingerprintLine(s);
    }
  }
}
