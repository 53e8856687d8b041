#include "core/output/after_write.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/app_log.h"
#include "core/env/command_ids.h"
#include "core/env/settings.h"
#include "core/output/report_writer.h"
#include "core/output/run_line.h"
#include "core/output/write_prefs.h"
#include "platform/launcher.h"
#include "platform/profile.h"

namespace vabix {
namespace {

constexpr char kNotifyRunDefault[] = "%b %1";

void Notify(AppContext& app, bool after_search) {
  const CIsDoc& doc = app.doc();
  const WritePrefs prefs = LoadWritePrefs(doc.path_name(), kAttendedSection);
  if (prefs.notify == 0) return;
  const std::string file = OutputFileName(prefs, doc.data_dir(), CurrentTime(app));
  MessageBoxRequest box;
  box.caption = "Notification";
  box.modality = MsgModality::kTask;
  if (file.empty()) {
    box.text = after_search ? "Search complete." : "No Report Output File Selected";
    app.ui().ShowMessageBox(box);
    return;
  }
  box.text = std::string(after_search ? "Search" : "Report") + " complete.  Results written to\n" +
             file + "\nView the file?";
  box.buttons = MsgButtons::kYesNo;
  box.yes_opens_viewer = true;
  if (app.ui().ShowMessageBox(box) != MsgAnswer::kYes) return;
  const std::string line = platform::ReadProfileString(
      doc.path_name(), kAttendedSection, "NotifyRun", kNotifyRunDefault, kPrefTextChars + 1);
  ExpandAndRun(app, line, kAttendedSection, false);
}

// Says that a program of the unattended preferences did not start, and
// why. Nobody may be there to answer a message box, so it is an ERROR line
// of the log and a line of progress (standard error without a window); the
// run's exit code tells it too.
void ReportUnstarted(AppContext& app, std::string_view what, const std::string& why) {
  const std::string text = std::string(what) + " not started: " + why;
  WriteLog(app, text, LogKind::kError);
  app.ui().ShowProgress(text);
  app.NoteUnattendedFailure();
}

// The pre-run or post-run program of section U.
void StartUnattendedProgram(AppContext& app, std::string line, std::string_view what) {
  const int result = ExpandAndStart(app, line, kUnattendedSection);
  if (result < platform::kLaunchOk) ReportUnstarted(app, what, LaunchErrorText(result, line));
}

// The line hands the program the output file ("%1").
bool NamesOutputFile(const std::string& line) { return line.find("%1") != std::string::npos; }

// DelaySeconds as the digits it begins with (at most nine); a text that
// begins otherwise waits not at all.
int DelaySecondsValue(const std::string& text) {
  int seconds = 0;
  for (size_t i = 0; i < text.size() && i < kDelaySecondsChars; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

}  // namespace

std::string_view ActiveSection(const AppContext& app) {
  return app.unattended() ? kUnattendedSection : kAttendedSection;
}

void AfterWrite(AppContext& app, bool selected_only, bool after_search) {
  const std::string section(ActiveSection(app));
  CIsDoc& doc = app.doc();
  const std::string& doc_path = doc.path_name();

  const bool written = selected_only ? WriteSelectedResults(app, section, app.results_pane())
                                     : WriteAllResults(app, section);
  // The writer has said what failed.
  if (!written) app.NoteUnattendedFailure();

  if (platform::ReadProfileInt(doc_path, section, "PostRunOn", 0) != 0) {
    const std::string line =
        platform::ReadProfileString(doc_path, section, "PostRun", "", kPrefTextChars + 1);
    // A program handed a file that was not written would take an older
    // page, or a cut one, for this one.
    if (!written && NamesOutputFile(line)) {
      if (section == kUnattendedSection) {
        ReportUnstarted(app, "Post-run program",
                        "the output file " + CurrentRunLineValues(app, section).output_file +
                            " was not written");
      }
    } else if (section == kUnattendedSection) {
      StartUnattendedProgram(app, line, "Post-run program");
    } else {
      ExpandAndRun(app, line, section, false);
    }
  }

  // "Results written to" would not be true; the writer's message stands.
  if (section == kAttendedSection && written) Notify(app, after_search);

  OfferErrorLog(app);

  if (app.exit_when_done()) {
    while (doc.results_loading()) app.ui().PumpMessages();
    app.ui().PostCommand(cmd::kExit);
  }
}

void OnWriteSelectedResults(AppContext& app) { AfterWrite(app, true, false); }
void OnWriteAllResults(AppContext& app) { AfterWrite(app, false, false); }

void WaitResponsively(AppContext& app, int seconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (true) {
    app.ui().PumpMessages();
    if (IsStopRequested(app)) break;
    const Clock::time_point now = Clock::now();
    if (now >= end) break;
    // Input is handled at least every 20 ms; the wait itself costs nothing.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

void RunUnattended(AppContext& app, const std::function<void()>& search_all_subjects,
                   const std::function<void(int)>& wait) {
  const WritePrefs prefs = LoadWritePrefs(app.doc().path_name(), kUnattendedSection);
  if (prefs.pre_run_on != 0) StartUnattendedProgram(app, prefs.pre_run, "Pre-run program");
  if (prefs.delay_on != 0) {
    const int seconds = DelaySecondsValue(prefs.delay_seconds);
    if (seconds > 0) {
      app.ui().SetStatusText("Waiting " + std::to_string(seconds) +
                             " seconds before the search begins");
      if (wait) {
        wait(seconds);
      } else {
        WaitResponsively(app, seconds);
      }
      app.ui().SetStatusText("");
    }
  }
  if (search_all_subjects && !IsStopRequested(app)) search_all_subjects();
}

}  // namespace vabix
