#pragma once

#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "gui/app/qt_ui.h"
#include "gui/app/splitter.h"
#include "support/temp_folder.h"

// The real main window over a real application whose program path lies in
// a temporary folder, with a document of two subjects written there.
namespace vabix::test {

// Polls for `condition` up to `timeout_ms`, a bound that only catches a
// hang.
bool Eventually(const std::function<bool()>& condition, int timeout_ms = 20000);

class WindowFixture {
 public:
  // `vertical` is written to the settings file's View Vertical before the
  // window is built.
  explicit WindowFixture(bool vertical = true);
  ~WindowFixture();

  // Writes News.NUT with the subjects Gardening (searches WebCrawler and
  // Manual) and Astronomy (search Stars) and opens it.
  void OpenNewsDocument();
  // Stores a result of `search` of the open document's subject `subject`
  // in its results table. Returns false when there is no such search.
  bool AddResult(const std::string& subject, const std::string& search, const std::string& title,
                 const std::string& url, char status = 'N');

  Splitter& frame() { return *frame_; }
  CAgentApp& app() { return *app_; }
  QtUi& ui() { return *ui_; }
  TempFolder& folder() { return folder_; }
  CIsView* pane(int index) { return frame_->pane(index); }
  // A point on `row` of pane `index`'s list, in viewport coordinates: its
  // centre, or within sight for a row wider than the list.
  QPoint RowCenter(int index, int row);
  std::vector<QUrl>& opened_urls() { return opened_urls_; }

 private:
  TempFolder folder_;
  std::unique_ptr<QtUi> ui_;
  std::unique_ptr<CAgentApp> app_;
  std::unique_ptr<Splitter> frame_;
  std::vector<QUrl> opened_urls_;
};

}  // namespace vabix::test
