#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/results/results_pane.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

// What the window tests share: a scripted Ui that also records the calls
// the window adds, an application with the window's hooks, a document with
// two subjects, and a results walk over rows the test lists.
namespace vabix::test {

class WindowUi : public ScriptedUi {
 public:
  void PostCommand(int command_id) override { posted.push_back(command_id); }
  void ShowActivePane(int pane) override { shown_panes.push_back(pane); }
  DialogResult EditResultDialog(ResultEditFields& fields) override {
    dialogs.push_back(fields);
    if (edit) edit(fields);
    return edit_answer;
  }
  void ShowDatabaseStatusDialog(const DatabaseStatusCounts& counts) override {
    status_dialogs.push_back(counts);
  }
  DialogResult EditNetworkOptions(NetworkOptions& /*options*/) override {
    ++options_dialogs;
    return DialogResult::kCancel;
  }

  std::vector<int> posted;
  std::vector<int> shown_panes;
  std::vector<ResultEditFields> dialogs;
  std::function<void(ResultEditFields&)> edit;
  DialogResult edit_answer = DialogResult::kCancel;
  std::vector<DatabaseStatusCounts> status_dialogs;
  int options_dialogs = 0;
};

// Rows of the results table in the orders of TITL_TAG and DATE_TAG, as the
// test gives them; counts what each pass reads.
class FakeRows final : public ResultRowSource {
 public:
  std::vector<ResultRowFields> by_title;
  std::vector<ResultRowFields> by_date;
  // Rows read after each seek.
  std::vector<int> reads_per_seek;

  bool SeekSubject(std::string_view subject, bool by_date_tag) override {
    order_ = by_date_tag ? &by_date : &by_title;
    reads_per_seek.push_back(0);
    for (at_ = 0; at_ < order_->size(); ++at_) {
      if ((*order_)[at_].subject.starts_with(subject)) return true;
    }
    return false;
  }
  void Read(ResultRowFields* row) override {
    ++reads_per_seek.back();
    *row = (*order_)[at_];
  }
  bool Skip() override { return ++at_ < order_->size(); }

 private:
  const std::vector<ResultRowFields>* order_ = &by_title;
  size_t at_ = 0;
};

inline ResultRowFields Row(uint32_t recno, std::string subject, std::string search,
                           std::string title, std::string url, char stat = 'N', char type = 'N',
                           char viewed = 'N') {
  ResultRowFields row;
  row.recno = recno;
  row.subject = std::move(subject);
  row.search = std::move(search);
  row.title = std::move(title);
  row.url = std::move(url);
  row.stat = stat;
  row.type = type;
  row.viewed = viewed;
  return row;
}

// "News" with the searches Alpha (1) and Beta (2), "Sports" with Gamma (1).
struct WindowFixture {
  WindowFixture() {
    app = std::make_unique<CAgentApp>(ui, folder.File("vabix"));
    app->set_clock(clock);
    EXPECT_TRUE(
        platform::WriteProfileString(folder.File("vabix.INI"), "vabix", "Install", "1").ok());
  }

  std::string MakeDocument() {
    const std::string dir = folder.MakeFolder("Doc.DIR");
    folder.Write("Doc.DIR/NEWS1.SSS", "[Header]\nTitle=News\n[1]\nTitle=Alpha\n[2]\nTitle=Beta\n");
    folder.Write("Doc.DIR/SPORTS1.SSS", "[Header]\nTitle=Sports\n[1]\nTitle=Gamma\n");
    return folder.Write("Doc.NUT", "[VABIX]\nVersion=1.1\nTitle=Doc\nDir=" + dir + "\n");
  }
  // Opens the document with "News" selected and both of its searches.
  void Open(const std::string& path) {
    ASSERT_EQ(app->doc().OnOpenDocument(path), 1);
    SelectSubject("News");
  }
  void SelectSubject(const std::string& title) {
    ListPane& subjects = app->subjects_pane();
    const size_t row = subjects.FindExact(title);
    ASSERT_NE(row, ListPane::kNone) << title;
    subjects.SetSelected(row, true);
    app->doc().OnSubjectSelected();
  }
  // The Results pane's loads walk `rows` from now on.
  void LoadFrom(FakeRows& rows) {
    app->doc().hooks().load_results_pane = [this, &rows] { ReloadResultsPane(*app, &rows); };
  }
  std::vector<std::string> ResultTexts() {
    std::vector<std::string> texts;
    for (size_t i = 0; i < app->results_pane().size(); ++i) {
      texts.push_back(app->results_pane().Text(i));
    }
    return texts;
  }

  TempFolder folder;
  WindowUi ui;
  FixedClock clock{806680985};
  std::unique_ptr<CAgentApp> app;
};

}  // namespace vabix::test
