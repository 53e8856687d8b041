// Takes the picture of the main window the README shows: a document with
// three subjects, their searches and some results, drawn offscreen and
// saved as a PNG. Usage: gui_screenshot OUTPUT.png
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app/agent_app.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/env/settings.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/results_pane.h"
#include "gui/app/qt_ui.h"
#include "gui/app/splitter.h"
#include "platform/profile.h"
#include "support/temp_folder.h"

namespace {

// One line of the results list. The search is named by its title, which has to match one in the
// Gardening subject file written in main.
struct Link {
  const char* search;
  const char* title;
  const char* url;
  char status;
  char type;
};

// The results in the picture, spread over the three searches of Gardening. An entry whose search
// title is not found there is left out silently.
constexpr Link kGardening[] = {
    {"WebCrawler", "Growing Old Garden Roses", "http://www.rosegrowers.org/old-roses.html", 'N',
     'N'},
    {"WebCrawler", "Compost in Ten Steps", "http://garden.example.com/compost/steps.html", 'N',
     'D'},
    {"WebCrawler", "Pruning Climbing Roses", "http://www.rosegrowers.org/pruning.html", 'M', 'D'},
    {"WebCrawler", "The Herb Garden Page", "http://herbs.example.net/", 'N', 'N'},
    {"WebCrawler", "Seed Catalogue 1996", "http://seeds.example.com/catalogue/", 'N', 'N'},
    {"WebCrawler", "Roses for Shady Corners", "http://gardenweb.example.org/shade-roses.htm", 'N',
     'N'},
    {"Compost", "Worm Bins for Small Gardens", "http://compost.example.org/worms.html", 'N', 'N'},
    {"Compost", "Leaf Mould Made Easy", "http://compost.example.org/leaves.html", 'M', 'D'},
    {"Manual", "Allotment Society Newsletter", "http://allotments.example.org/news.html", 'N', 'D'},
};

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when it is constructed. The 0 keeps
  // a value already set in the environment, so the window can be watched on a screen if wanted.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const QString output =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");

  vabix::test::TempFolder folder;
  // The program's path lies in the temporary folder, beside the vabix.INI written next.
  const std::string program = folder.File("vabix");
  (void)vabix::platform::WriteProfileString(folder.File("vabix.INI"), "vabix", "Install", "1");
  // The folder is made before the document because the document's text contains its path.
  const std::string dir = folder.MakeFolder("Garden.DIR");
  const std::string doc = folder.Write(
      "Garden.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Garden Watch\r\nDir=" + dir + "\r\n");
  // Searches are numbered sections. Their titles are what the table of results above refers to.
  folder.Write("Garden.DIR/Gardening1.SSS",
               "[Header]\nTitle=Gardening\n[1]\nTitle=WebCrawler\n[2]\nTitle=Compost\n"
               "[3]\nTitle=Manual\n");
  folder.Write("Garden.DIR/Astronomy1.SSS", "[Header]\nTitle=Astronomy\n[1]\nTitle=WebCrawler\n");
  folder.Write("Garden.DIR/Birds1.SSS", "[Header]\nTitle=Bird Watching\n[1]\nTitle=WebCrawler\n");

  vabix::QtUi ui(QDir(QString::fromStdString(folder.path())).filePath(QStringLiteral("help")));
  // Reports success without opening anything, so the run never starts a browser.
  ui.SetUrlOpener([](const QUrl&) { return true; });
  vabix::CAgentApp app(ui, program);
  vabix::Splitter frame(app, ui, /*vertical=*/true);
  ui.AttachFrame(&frame);
  frame.resize(1000, 560);
  frame.show();
  // The order matters: the window is waited for first, and the program is initialized only once it
  // is exposed.
  if (!QTest::qWaitForWindowExposed(&frame) || !app.InitInstance({})) return 1;
  if (app.doc().OnOpenDocument(doc) != 1) {
    std::fprintf(stderr, "gui_screenshot: the document cannot be opened\n");
    return 1;
  }

  // Without a table the picture is still taken, just with an empty list, so this case is reported
  // but does not end the run.
  vabix::CResultTable* table = vabix::DocumentResultTable(app);
  if (table == nullptr) {
    std::fprintf(stderr, "gui_screenshot: the document has no results table; none are shown\n");
  } else {
    for (const auto& subject : app.doc().subjects()) {
      if (subject->title() != "Gardening") continue;
      for (const Link& link : kGardening) {
        vabix::CSearch* search = subject->FindSearch(link.search);
        if (search == nullptr) continue;
        vabix::CResult result(search);
        result.set_title(link.title);
        result.set_url(link.url);
        result.set_status(link.status);
        result.set_type(link.type);
        // A result that cannot be stored ends the run, so no picture with a partly filled list is
        // written.
        const vabix::Status stored = vabix::AddOrTouchResult(*table, result);
        if (!stored.ok()) {
          std::fprintf(stderr, "%s\n", stored.ToString().c_str());
          return 1;
        }
      }
    }
  }

  // The subject is selected after its results have been stored, so that they are there when its
  // list is filled.
  app.doc().SelectSubjectByTitle("Gardening");
  frame.RefreshFromCore();
  // A result selected and its pane active, as while reading the list.
  if (!app.results_pane().empty()) {
    app.results_pane().SetSelected(0, true);
    app.results_pane().SetCurrent(0);
    vabix::OnPaneSelectionChanged(app, vabix::PaneId::kResults);
  }
  vabix::SetActivePane(app, vabix::PaneId::kResults);
  frame.ShowActivePane(static_cast<int>(vabix::PaneId::kResults));
  frame.RefreshFromCore();
  // Lets the bars and lists lay themselves out.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  // Qt takes the image format from the suffix of the file name, so a name without a known suffix
  // fails here as well.
  if (!frame.grab().save(output)) {
    std::fprintf(stderr, "gui_screenshot: cannot write %s\n", qPrintable(output));
    return 1;
  }
  app.doc().DeleteContents();
  // The frame was created after ui and is destroyed before it, so ui must let go of its pointer
  // first.
  ui.AttachFrame(nullptr);
  return 0;
}
