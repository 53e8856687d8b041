#include "gui/app/gui_main.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"
#include "gui/app/qt_ui.h"
#include "gui/app/splitter.h"

int RunGuiApplication(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vabix"));
  QApplication::setDesktopFileName(QStringLiteral("vabix"));

  const std::string program_path = vabix::ProgramPathFromEnvironment();
  if (program_path.empty()) {
    std::fprintf(stderr, "vabix: the program's own path cannot be read\n");
    return 1;
  }
  // Options are the program's own (Qt has taken its own out of argv); every
  // other token is the command line start-up reads.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) args.push_back(arg);
  }

  // The help pages ship beside the executable itself, wherever the settings
  // are taken from.
  vabix::QtUi ui(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")));
  vabix::CAgentApp app(ui, program_path);
  vabix::Splitter frame(app, ui, vabix::IsVerticalLayout(program_path));
  ui.AttachFrame(&frame);
  // A run started to end by itself waits for nobody: its messages go where
  // a --headless run writes them.
  ui.SetUnwatched([&app] { return app.unattended() && app.exit_when_done(); }, &std::cerr);
  frame.show();
  if (!app.InitInstance(args)) return 1;
  const bool document_open = app.doc().loaded();
  frame.UpdateCommandUi();
  // A window closed before the event loop runs would leave the loop
  // waiting for a last window that is already gone.
  const int code = frame.isVisible() ? application.exec() : 0;
  // A scheduled run with a window tells its caller as a headless one does.
  if (app.unattended() && app.exit_when_done() && !document_open) return 2;
  if (app.unattended_run_gave_up()) return 3;
  if (app.unattended_run_had_no_table()) return 4;
  if (app.unattended_run_failed()) return 5;
  return code;
}
