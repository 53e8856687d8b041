/*
 * Builds the main window over its application for GUI tests and tears it down again. The
 * constructor writes the settings first, then makes the QtUi, the application that is handed it
 * and the frame that is handed both, and calls InitInstance last. After OpenNewsDocument,
 * AddResult can store rows under the document's searches and RowCenter gives points to click.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/results_pane.h"
#include "platform/profile.h"

namespace vabix::test {

// qWaitFor keeps processing Qt events while it polls, so timers and queued signals that the
// condition depends on can still run.
bool Eventually(const std::function<bool()>& condition, int timeout_ms) {
  return QTest::qWaitFor(condition, timeout_ms);
}

WindowFixture::WindowFixture(bool vertical) {
  const std::string program = folder_.File("vabix");
  EXPECT_TRUE(
      platform::WriteProfileString(folder_.File("vabix.INI"), "vabix", "Install", "1").ok());
  EXPECT_TRUE(platform::WriteProfileString(folder_.File("vabix.INI"), "View", "Vertical",
                                           vertical ? "1" : "0")
                  .ok());
  ui_ = std::make_unique<QtUi>(QString::fromStdString(folder_.File("help")));
  ui_->SetUrlOpener([this](const QUrl& url) {
    opened_urls_.push_back(url);
    return true;
  });
  app_ = std::make_unique<CAgentApp>(*ui_, program);
  frame_ = std::make_unique<Splitter>(*app_, *ui_, IsVerticalLayout(program));
  ui_->AttachFrame(frame_.get());
  frame_->show();
  QApplication::setActiveWindow(frame_.get());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
  EXPECT_TRUE(app_->InitInstance({}));
}

WindowFixture::~WindowFixture() {
  // The document goes before the window that shows its panes.
  app_->doc().DeleteContents();
  // The QtUi outlives the frame, so it lets go of the pointer before the frame is destroyed.
  ui_->AttachFrame(nullptr);
  frame_.reset();
}

void WindowFixture::OpenNewsDocument() {
  const std::string dir = folder_.MakeFolder("News.DIR");
  const std::string doc =
      folder_.Write("News.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=News\r\nDir=" + dir + "\r\n");
  folder_.Write("News.DIR/Gardening1.SSS",
                "[Header]\nTitle=Gardening\n[1]\nTitle=WebCrawler\n[2]\nTitle=Manual\n");
  folder_.Write("News.DIR/Astronomy1.SSS", "[Header]\nTitle=Astronomy\n[1]\nTitle=Stars\n");
  // A failed assertion leaves only this function, so the refresh is skipped but the calling test
  // runs on.
  ASSERT_EQ(app_->doc().OnOpenDocument(doc), 1);
  frame_->RefreshFromCore();
}

bool WindowFixture::AddResult(const std::string& subject, const std::string& search,
                              const std::string& title, const std::string& url, char status) {
  CResultTable* table = DocumentResultTable(*app_);
  if (table == nullptr) return false;
  for (const auto& s : app_->doc().subjects()) {
    if (s->title() != subject) continue;
    CSearch* owner = s->FindSearch(search);
    if (owner == nullptr) return false;
    CResult result(owner);
    result.set_title(title);
    result.set_url(url);
    result.set_status(status);
    EXPECT_TRUE(AddOrTouchResult(*table, result).ok());
    return true;
  }
  return false;
}

QPoint WindowFixture::RowCenter(int index, int row) {
  QListView* list = pane(index)->list();
  // With a viewport 200 wide, a row 500 wide starting at 0 has its centre at 249, so x becomes
  // 100; a row 120 wide keeps its own centre, 59.
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  // A row wider than the list has its centre out of sight.
  return {std::min(rect.center().x(), rect.left() + list->viewport()->width() / 2),
          rect.center().y()};
}

}  // namespace vabix::test
