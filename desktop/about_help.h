#pragma once
// The Help menu: the About window's data and its web link, and the help document.
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

// What the About window (`Taboutform1`) shows.
struct AboutInfo {
    std::string product = "Corvane Omni-Keep";
    std::string maker = "Corvane Software";
    std::string versionLabel = "Version";
    std::string version = "6.4";
    std::string webAddress = "https://omni-keep.example.org";  // URL1: the text and its hint
};
AboutInfo AboutBoxInfo();

// The link label URL1 was clicked (URL1Click): the web address opens in the desktop's browser.
// False when no opener could be started (the window may then show the address for copying).
bool OpenWebAddress(const AboutInfo& info);

// The help document shipped with the program.
inline constexpr const char* kHelpFileName = "help.html";
// Where the help document is looked for, in this order, for the executable at exePath:
//   its own folder (a portable install, with ProgramDir beside it);
//   its folder + "../share/omni-keep/" (an install under a prefix; the build tree copies the
//   document there, so a program run from the build tree finds it too);
//   each folder of $XDG_DATA_DIRS + "/omni-keep/".
std::vector<std::string> HelpFileCandidates(const std::string& exePath);
// The first candidate that exists; "" when none does.
std::string FindHelpFile(const std::string& exePath);

// Asks the desktop to open file (or a URL) with its default application, detached; parameters,
// folder and show command of the original call are not needed by the desktop's opener. No result
// is waited for. False when no opener could be started.
bool ShellRun(const std::string& file);

// Whether the desktop has a program that shows HTML in a window of its own: the default
// application for text/html, whose desktop entry is installed, starts no terminal and names a
// program that is there.
bool HaveHtmlViewer();

// Help > "&Help" (Help2Click): opens the help document through ShellRun when the desktop has a
// viewer for it (HaveHtmlViewer). Without one the opener would start and show nothing: the window
// shows the document itself instead (ShowInProgram). When there is no help document, a message
// says so.
enum class HelpOutcome { Opened, ShowInProgram, Missing };
struct HelpResult {
    HelpOutcome outcome = HelpOutcome::Missing;
    std::string file;  // the help document found
};
HelpResult OpenHelp(AppCore& core);
HelpResult OpenHelp(AppCore& core, const std::string& exePath);

}  // namespace ok
