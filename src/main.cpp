#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"
#include "core/ui/console_ui.h"
#include "gui/app/gui_main.h"
#include "platform/display.h"

namespace {

constexpr char kUsage[] =
    "usage: vabix [--headless] [DOCUMENT[.NUT]] [/U] [/E]\n"
    "       vabix --help | --version\n"
    "\n"
    "Keeps a search document of subjects and searches, runs the searches against\n"
    "web search engines and keeps what they find.\n"
    "\n"
    "  DOCUMENT     the search document to open; a name without \"/\" is taken in the\n"
    "               current folder, and \".NUT\" is added unless the name holds\n"
    "               \".nut\" or \".NUT\" (\"a.Nut\" becomes \"a.Nut.NUT\")\n"
    "  /U           unattended run of every subject after start-up\n"
    "  /E           exit when the run is done\n"
    "  --headless   run without a window: every message goes to standard error as\n"
    "               \"caption: text\" and is answered with its default button; the\n"
    "               program ends after start-up (and the unattended run, with /U)\n"
    "  --help       show this text\n"
    "  --version    show the program's version\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  no display for the window, or the program's own path cannot be read\n"
    "  2  an unknown option, or /U with a document that does not open (--headless,\n"
    "     or a window with /E)\n"
    "  3  /U with a document that another copy of the program still searches, or\n"
    "     whose table it holds, once [Options] LockWaitSeconds of vabix.INI\n"
    "     (default 600) have passed\n"
    "  4  /U with a document whose results table cannot be opened (damaged, or\n"
    "     missing and not creatable): nothing is searched\n"
    "  5  /U ran but failed to store results, write its output or start a program\n"
    "\n"
    "Environment:\n"
    "  VABIX_PROGRAM_PATH  the program's path to use instead of the executable's;\n"
    "                      the settings file (vabix.INI) and the plug-ins are found\n"
    "                      beside it\n";

// A display named by -platform is the toolkit's own business.
bool NamesAPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vabix %s\n", vabix::ProgramVersion());
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "vabix: unknown option %s\n\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      args.push_back(arg);
    }
  }
  if (!headless) {
    const std::string problem =
        NamesAPlatform(argc, argv) ? "" : vabix::platform::FindDisplayProblem();
    if (!problem.empty()) {
      std::fprintf(stderr, "vabix: %s; run it with --headless to work without one\n",
                   problem.c_str());
      return 1;
    }
    return RunGuiApplication(argc, argv);
  }

  const std::string program_path = vabix::ProgramPathFromEnvironment();
  if (program_path.empty()) {
    std::fprintf(stderr, "vabix: the program's own path cannot be read\n");
    return 1;
  }
  vabix::ConsoleUi ui(std::cerr, std::cout);
  vabix::CAgentApp app(ui, program_path);
  if (!app.InitInstance(args)) return 1;
  const bool document_open = app.doc().loaded();
  // The document closes before the run's result is told, as the window's
  // close does: the table's last write (its sync) may fail too.
  app.doc().DeleteContents();
  // A scheduled run tells its caller that the document it names never opened.
  if (app.unattended() && !document_open) return 2;
  // ... and that another copy was still searching it when the wait ran out.
  if (app.unattended_run_gave_up()) return 3;
  // ... and that it searched nothing, having nowhere to keep what it found.
  if (app.unattended_run_had_no_table()) return 4;
  // ... and that it lost results or left a step undone.
  if (app.unattended_run_failed()) return 5;
  return 0;
}
