/*
 * Holds every text the script detector searches for, and one matcher over all of them.
 * ScriptKeywords lists the 127 weighted keywords, and kOtherTexts lists the markup markers and
 * bonus texts. Matcher joins the two lists into one TextMatcher, keywords first. So index i below
 * 127 is keyword i + 1, and index 127 + k is ScriptText k. ScriptLineTexts::Find runs this shared
 * matcher over one normalised line, and Keywords then turns the keyword hits into sorted keyword
 * numbers.
 */
#include "heuristics_script/script_keywords.h"

#include <algorithm>

namespace {

// Texts of three web addresses the detector knows by their role: the domain of an adult-content
// browser toolbar (keyword 91), the https address of a coin-mining service, and the domain of a
// web-traffic statistics service whose presence clears the encrypted-script warning.
constexpr std::string_view kAdultToolbarDomain = "ADULTBARS.TEST";
constexpr std::string_view kCoinMinerAddress = "HTTPS://COINMINE.TEST";
constexpr std::string_view kStatsDomain = "WEBSTATS.TEST";
// These sizes fix the length of each text, so a changed text stops the build until its assertion
// is changed with it.
static_assert(kAdultToolbarDomain.size() == 14);
static_assert(kCoinMinerAddress.size() == 21);
static_assert(kStatsDomain.size() == 13);

// The matcher's list: the keywords, then the other texts in the order of ScriptText.
constexpr std::array<std::string_view, static_cast<std::size_t>(ScriptText::Count)> kOtherTexts = {
    "<BODY",
    "IMPORTJAVA",
    "SCRIPTLANGUAGE",
    "SCRIPTLETTYPELIB",
    "ACTIVEXCOMPONENT",
    "<HTML>",
    "WRITE",
    "</SCRIPT>",
    "<TEMPLATEXMLNS",
    "</SCRIPTSRC",
    "</BODY>",
    "IFRAME",
    "DOCTYPEHTMLPUBLIC",
    "OBJECTCLASSID",
    "CTTYNUL",
    "OBJECTIDSCRCLASSID",
    "CREATEOBJECT",
    "SYSTEMIOFILE",
    "000000000000000",
    "SZBINARY",
    "UNESCAPE(",
    "UNESCAPE(UNESCAPE(",
    "DOCUMENT.WRITE(UNESCAPE(",
    "COMMAND/C",
    "POWERSHELL",
    "KERNELATTACK(KRAD.C)PT",
    "OPTIONVALUE=",
    "</SCRIPT>C99SHELL",
    kCoinMinerAddress,
    "NEWCOINHIVE.ANONYMOUS(",
    kStatsDomain,
};

// Built on the first call and then shared by every ScriptLineTexts. The function-local static is
// initialised only once, even when several threads make that first call together.
const TextMatcher& Matcher() {
  static const TextMatcher matcher = [] {
    // A text's place in this list is the index that TextHits reports for it. So the keywords must
    // fill indices 0..126 in table order, and the other texts must follow from 127 in ScriptText
    // order, or FirstPos and Keywords would name the wrong texts.
    std::array<std::string_view, kScriptTextCount> all{};
    // Only the text is passed to the matcher; the weights stay in ScriptKeywords.
    for (std::size_t i = 0; i < ScriptKeywords.size(); ++i) all[i] = ScriptKeywords[i].text;
    for (std::size_t i = 0; i < kOtherTexts.size(); ++i)
      all[kScriptKeywordCount + i] = kOtherTexts[i];
    return TextMatcher(all);
  }();
  return matcher;
}

}  // namespace

// Each entry holds a text in normalised form (upper case, no blanks) and its weight. The trailing
// comment is the keyword number in hexadecimal, so 5B is keyword 91 at index 90. Entries of weight
// 0 are still matched and still numbered by Keywords. Some texts also stand in kOtherTexts in the
// same or a longer form, such as POWERSHELL (keyword 0x70) and CREATEOBJECT.
constexpr std::array<ScriptKeyword, kScriptKeywordCount> ScriptKeywords = {{
    {".COPYFILE", 1},                                             // 01
    {".CREATETEXTFILE(", 1},                                      // 02
    {".DELETEFILE", 1},                                           // 03
    {".EXPANDENVIRONMENTSTRINGS(\"%COMSPEC%\")", 5},              // 04
    {".FILEEXISTS(", 1},                                          // 05
    {".FOUNDFILES.COUNT", 5},                                     // 06
    {".GETEXTENSIONNAME(", 2},                                    // 07
    {".GETFOLDER(", 2},                                           // 08
    {".GETPARENTFOLDERNAME(", 5},                                 // 09
    {".GETSPECIALFOLDER(", 2},                                    // 0A
    {".ISROOTFOLDER=", 5},                                        // 0B
    {".OPENTEXTFILE(", 1},                                        // 0C
    {".REGWRITE", 3},                                             // 0D
    {"=ACTIVEDOCUMENT.VBPROJECT.VBCOMPONENTS(1).CODEMODULE", 3},  // 0E
    {"=APPLICATION.FILESEARCH", 3},                               // 0F
    {"CREATEOBJECT(", 1},                                         // 10
    {"=CREATEOBJECT(\"SCRIPTING.FILESYSTEMOBJECT\")", 5},         // 11
    {"=CREATEOBJECT(\"WORD.APPLICATION\")", 2},                   // 12
    {"=NORMALTEMPLATE.VBPROJECT.VBCOMPONENTS(1).CODEMODULE", 2},  // 13
    {"=WORDOBJ.TEMPLATES(1).VBPROJECT.VBCOMPONENTS(1).CODE", 2},  // 14
    {"=WSCRIPT.CREATEOBJECT(\"WSCRIPT.SHELL\")", 5},              // 15
    {".SCRIPTFULLNAME", 10},                                      // 16
    {"=WSHSHELL.CREATESHORTCUT", 4},                              // 17
    {"IFDAY(NOW())=", 4},                                         // 18
    {"LOCATION.PATHNAME", 1},                                     // 19
    {"ONERRORRESUMENEXT", 1},                                     // 1A
    {"OPTIONS.CONFIRMCONVERSIONS=FALSE", 10},                     // 1B
    {"OPTIONS.SAVENORMALPROMPT=FALSE", 10},                       // 1C
    {"OPTIONS.VIRUSPROTECTION=FALSE", 10},                        // 1D
    {"WSCRIPT.SCRIPTFULLNAME", 2},                                // 1E
    {"SHELL.RUN", 2},                                             // 1F
    {"IFLOCATION.PROTOCOL=", 5},                                  // 20
    {"LANGUAGE=\"VBSCRIPT.ENCODE\"", 25},                         // 21
    {"FINDFIRSTFOLDER(", 3},                                      // 22
    {"FINDNEXTFOLDER(", 2},                                       // 23
    {"FORINPUTAS#", 1},                                           // 24
    {"FOROUTPUTAS#", 1},                                          // 25
    {"FORAPPENDAS#", 1},                                          // 26
    {".NORMALTEMPLATE.VBPROJECT.VBCOMPONENTS", 3},                // 27
    {"ITEMCOUNT(", 1},                                            // 28
    {"ITEMEXTRACT(", 1},                                          // 29
    {"FILESIZE(", 1},                                             // 2A
    {"BINARYALLOC(", 4},                                          // 2B
    {"FILEOPEN(", 2},                                             // 2C
    {"FILEREAD(", 2},                                             // 2D
    {"FILEWRITE(", 5},                                            // 2E
    {"FILECLOSE(", 2},                                            // 2F
    {"ERRORMODE(", 1},                                            // 30
    {"INTCONTROL(", 5},                                           // 31
    {"BINARYPEEKSTR(", 1},                                        // 32
    {"FILEITEMIZE(", 2},                                          // 33
    {".WRITELINE(\"C", 1},                                        // 34
    {".WRITELINE(\"E01", 2},                                      // 35
    {"FILEOUTPUTSTREAM(", 3},                                     // 36
    {"FILEINPUTSTREAM(", 1},                                      // 37
    {"STACK.EMPTY()", 1},                                         // 38
    {".PATH=", 2},                                                // 39
    {".RESET()", 2},                                              // 3A
    {".WRITE()", 2},                                              // 3B
    {"JUDGEMENTDAY", 3},                                          // 3C
    {"EXPSTR=EXPSTR&CHR(1", 1},                                   // 3D
    {"ENDSUB", 0},                                                // 3E
    {".GETOBJECT(", 2},                                           // 3F
    {".EXECQUERY(", 1},                                           // 40
    {"%COMSPEC%", 1},                                             // 41
    {"%WINDIR%", 1},                                              // 42
    {".REGREAD(", 1},                                             // 43
    {".COPY(", 2},                                                // 44
    {".ACTIVEXCOMPONENT", 2},                                     // 45
    {".RUN", 1},                                                  // 46
    {"ACTIVEXOBJECT(", 1},                                        // 47
    {".FILESYSTEMOBJECT", 1},                                     // 48
    {"OUTLOOKEXPRESS", 1},                                        // 49
    {"CURRENTVERSION", 1},                                        // 4A
    {"SENDMAIL(", 1},                                             // 4B
    {".SEND(", 1},                                                // 4C
    {"00C04FD58A0B", 1},                                          // 4D
    {"006008C3FBFC", 1},                                          // 4E
    {"CLSID", 1},                                                 // 4F
    {".SUBJECT", 0},                                              // 50
    {"REPLACE(", 0},                                              // 51
    {"ARRAY", 0},                                                 // 52
    {".ATTACHMENTS.ADD", 2},                                      // 53
    {".RECEIPENTS.ADD", 1},                                       // 54
    {".ADDRESSLISTS", 1},                                         // 55
    {".ADDRESSENTRIES", 1},                                       // 56
    {".COUNT", 0},                                                // 57
    {".RECEIPTS", 1},                                             // 58
    {"ADODB.STREAM", 3},                                          // 59
    {"SHELL.APPLICATION", 3},                                     // 5A
    {kAdultToolbarDomain, 5},                                     // 5B
    {"VIAGRA", 1},                                                // 5C
    {"HTTPDOWNLOADFILE", 2},                                      // 5D
    {"SCRIPTLANGUAGE=", 1},                                       // 5E
    {".REGDELETE", 3},                                            // 5F
    {"COMMAND.COM", 3},                                           // 60
    {"GETFILE", 2},                                               // 61
    {"HTTPDOWNLOADFILE", 2},                                      // 62
    {"WSCRIPT.SHELL", 1},                                         // 63
    {"HKCU\\\\SOFTWARE\\\\MICROSOFT\\", 1},                       // 64
    {"ATTACH.ADD", 1},                                            // 65
    {".CREATEITEM(", 1},                                          // 66
    {".BINARYWRITE", 2},                                          // 67
    {"XMLHTTP", 1},                                               // 68
    {"NTDETECT.COM", 1},                                          // 69
    {"MID(", 0},                                                  // 6A
    {"STRREVERSE(", 0},                                           // 6B
    {"HTA:APPLICATION", 1},                                       // 6C
    {"SHELLEXECUTE", 2},                                          // 6D
    {".EXECUTE(", 2},                                             // 6E
    {".INVOKE(", 1},                                              // 6F
    {"POWERSHELL", 1},                                            // 70
    {"EXECUTIONPOLICYBYPASS", 1},                                 // 71
    {"EVAL(", 1},                                                 // 72
    {"HKEY_LOCAL_MACHINE\\SOFTWARE\\CLASSES\\EXEFILE\\", 1},      // 73
    {"\"COMMAND/C", 1},                                           // 74
    {"=MATH.CEIL", 0},                                            // 75
    {".SAVE", 1},                                                 // 76
    {".OPEN", 0},                                                 // 77
    {".CLOSE", 0},                                                // 78
    {"ON1:JOIN:#:IF(", 2},                                        // 79
    {".CLIENT.START(", 1},                                        // 7A
    {".FROMCHARCODE", 1},                                         // 7B
    {".CHARCODEAT(", 1},                                          // 7C
    {".SAVETOFILE(", 1},                                          // 7D
    {"ON*:TEXT*:*:{", 1},                                         // 7E
    {"<SCRIPTLANGUAGE=\"JSCRIPT.ENCODE\">", 8},                   // 7F
}};
// The two registry keys hold backslashes: two after HKCU and SOFTWARE and one at the end, and
// single ones.
static_assert(ScriptKeywords[99].text.size() == 26);
// Index 99 is keyword 0x64: 4 + 8 + 9 letters and 5 backslashes give 26. Index 114 is keyword
// 0x73: 18 + 8 + 7 + 7 letters and 4 backslashes give 44.
static_assert(ScriptKeywords[114].text.size() == 44);
// Indices 92 and 97 are keywords 93 and 98, the pair the header says share one text; this keeps
// the table true to that statement.
static_assert(ScriptKeywords[92].text == ScriptKeywords[97].text);

// Every text is stored upper case without blanks, so the line must be normalised the same way
// first; a lower-case or spaced line would match none of them.
void ScriptLineTexts::Find(std::string_view line) { Matcher().Find(line, hits_); }

// Gives only the keyword numbers, dropping the markers and bonus texts. For example, hits at
// indices 111, 15 and 130 give numbers 112 and 16, which sort to {16, 112} with a count of 2.
std::size_t ScriptLineTexts::Keywords(
    std::array<std::uint8_t, kScriptKeywordCount>& numbers) const {
  // Only the first `count` entries of `numbers` are written and sorted; the entries behind them
  // keep whatever the caller left there.
  std::size_t count = 0;
  for (std::uint16_t text : hits_.Found()) {
    // Indices from 127 on belong to ScriptText values and are skipped. Index i becomes number i +
    // 1, at most 127, so it fits in a byte.
    if (text < kScriptKeywordCount) numbers[count++] = static_cast<std::uint8_t>(text + 1);
  }
  // The sort gives the ascending order that the header promises, whatever order Found lists the
  // hits in.
  std::sort(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}
