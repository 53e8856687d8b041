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

  if (selected_only) {
    WriteSelectedResults(app, section, app.results_pane());
  } else {
    WriteAllResults(app, section);
  }

  if (platform::ReadProfileInt(doc_path, section, "PostRunOn", 0) != 0) {
    const std::string line =
        platform::ReadProfileString(doc_path, section, "PostRun", "", kPrefTextChars + 1);
    ExpandAndRun(app, line, section, false);
  }

  if (section == kAttendedSection) Notify(app, after_search);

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
  if (prefs.pre_run_on != 0) ExpandAndRun(app, prefs.pre_run, kUnattendedSection, false);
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
