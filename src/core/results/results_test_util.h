/*
 * Lets results tests run without a real clock or window: time stands still until Set is called,
 * and user interaction is scripted in advance and read back afterwards. A test fills answers and
 * pump_hook before the call under test and then inspects the recorded texts.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/results/result.h"
#include "core/results/result_table.h"
#include "core/ui/ui.h"
#include "platform/clock.h"

// Shared by the results tests: a clock the test sets, a Ui that records
// boxes and status texts, and a row builder.
namespace vabix::test {

class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(int64_t now) : now_(now) {}
  int64_t Now() const override { return now_; }
  void Set(int64_t now) { now_ = now; }

 private:
  int64_t now_;
};

class RecordingUi : public Ui {
 public:
  // Queued answers are used up from the front, one per box. Once the queue is empty, the request's
  // default answer is given, so a test queues only the answers it cares about.
  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    boxes.push_back(request.caption + ": " + request.text);
    if (!answers.empty()) {
      MsgAnswer answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    }
    return DefaultAnswer(request);
  }
  void SetStatusText(std::string_view text) override { status_texts.emplace_back(text); }
  void SetIncludePane(std::string_view) override {}
  void SetExcludePane(std::string_view) override {}
  void SetCountPane(std::string_view text) override { count_pane = text; }
  // The count is raised before the hook runs, so the hook sees 1 at the first pump.
  void PumpMessages() override {
    ++pumps;
    if (pump_hook) pump_hook(pumps);
  }
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return {}; }
  void SetClipboardText(std::string_view) override {}
  void ShowHelpTopic(int) override {}
  void SetTitle(std::string_view) override {}
  void ShowAbout(std::string_view, std::string_view) override {}

  std::vector<std::string> boxes;
  std::vector<MsgAnswer> answers;
  std::vector<std::string> status_texts;
  std::string count_pane;
  int pumps = 0;
  std::function<void(int)> pump_hook;
};

// A record without owner for subject, search, title and URL.
inline CResult MakeResult(const platform::Clock& clock, std::string_view subject,
                          std::string_view search, std::string_view title, std::string_view url) {
  CResult result(clock);
  result.set_own_subject(subject);
  result.set_own_search(search);
  result.set_title(title);
  result.set_url(url);
  return result;
}

}  // namespace vabix::test
