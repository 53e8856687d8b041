/*
 * Connects the application context to the log writer: each call builds a short-lived writer from
 * the context's Ui and clock and hands it the active document's current log path. Opening the log
 * goes through the platform launcher, and a failed start is turned into a message.
 */
#include "core/env/app_log.h"

#include "core/env/app_context.h"
#include "platform/launcher.h"

namespace vabix {

namespace {

// Kept outside the writers, since each lasts for one call and they must share one count.
int errors_logged = 0;

LogWriter AppLogWriter(AppContext& app) { return LogWriter(app.ui(), app.clock(), &errors_logged); }

// The launcher's wording of a failed start of `run_line`.
std::string LaunchFailureText(int result, const std::string& run_line) {
  switch (result) {
    case platform::kLaunchFileNotFound:
      return "File not found - " + run_line;
    case platform::kLaunchPathNotFound:
      return "Path was not found - " + run_line;
    case platform::kLaunchAccessDenied:
      return "Attempt was made to dynamically link to a task or sharing error";
    case platform::kLaunchOutOfMemory:
      return "There was insufficient memory to start the task";
    case platform::kLaunchNoAssociation:
      return run_line +
             " has no application associated with it and therefore does not know how to print "
             "it, create an association by using File Manager.";
    default:
      return "Error Launching Program";
  }
}

}  // namespace

void WriteLog(AppContext& app, std::string_view text, LogKind kind) {
  AppLogWriter(app).WriteLog(MakeLogTarget(app.log_file_path(), app.check_marks()), text, kind);
}

int OfferErrorLog(AppContext& app) {
  return OfferErrorLog(app, [&app](const std::string& path) { ViewLogFile(app, path); });
}

int OfferErrorLog(AppContext& app, const LogWriter::LogViewer& view) {
  return AppLogWriter(app).OfferErrorLog(app.log_file_path(), view);
}

void ViewLogFile(AppContext& app, const std::string& log_path) {
  const int result = platform::LaunchProgram(log_path, "", "");
  if (result >= platform::kLaunchOk) return;
  std::string text = LaunchFailureText(result, log_path);
  // The log path is part of some of these texts, so a long one can pass 255 characters; the end is
  // cut off.
  if (text.size() > 255) text.resize(255);
  app.ui().ShowMessage("Launch Error", text);
}

}  // namespace vabix
