// Whole search runs: the Search menu's commands driven through the command
// dispatch with the scripted Ui, against a search engine on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/app/commands.h"
#include "core/app/main_frame.h"
#include "core/document/is_doc.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/search/run_lock.h"
#include "core/search/search_runner.h"
#include "platform/files.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "support/app_fixture.h"
#include "support/loopback_engine.h"
#include "support/loopback_server.h"
#include "support/recording_script.h"
#include "support/scoped_env.h"
#include "support/tls_fixtures.h"

namespace vabix::test {
namespace {

// The Last-Modified instant most monitored pages below are served with. Baselines are set one
// second to either side of it, so the comparison is tested at the resolution of the header itself.
constexpr int64_t kNov1994 = 784903526;   // Tue, 15 Nov 1994 12:45:26 GMT
constexpr int64_t kJan2026 = 1767323045;  // Fri, 02 Jan 2026 03:04:05 GMT

// One stored result reduced to the fields the tests compare. The defaulted comparison covers all
// five members, so an expected list also pins the status letter. Comparing whole vectors of rows
// pins their order as well.
struct Row {
  std::string subject, search, title, url;
  char stat = 0;
  bool operator==(const Row&) const = default;
};

// Found by GoogleTest when an assertion on rows fails, so that the message shows the fields
// instead of raw bytes. It has to stay in the namespace of Row for that lookup to work.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.subject << "|" << r.search << "|" << r.title << "|" << r.url << "|"
            << r.stat << "}";
}

// A search section of a subject file.
std::string Section(int number, const std::string& title, const std::string& keys) {
  // `keys` must bring its own line ends, the last one included, because the next section's header
  // is appended directly behind it.
  return "[" + std::to_string(number) + "]\r\nTitle=" + title + "\r\n" + keys;
}

// Fixture for whole runs. A test writes subject files with Subject and answers with Page, calls
// Open, then Run, and afterwards reads what is left in the table, the log, the status texts and
// the engine's request list. Subject files go in before Open, so that the opened document has
// them. Run returns when the search is over, so no waiting is needed before the checks. Whatever
// must happen during a run is done from the Ui's pump hook.
class SearchRunTest : public ::testing::Test {
 protected:
  // The callback captures `this` but touches only pages_mu_ and pages_, which are declared before
  // engine_ and so already exist when the engine is built.
  SearchRunTest() : engine_([this](const std::string& request) { return Answer(request); }) {
    f_.MarkInstalled();
    doc_ = f_.MakeDocument("Run", "Run");
    // Both switches are written into the document's own file before any test opens it. The log
    // checks compare complete lists of lines, ERROR and DETAIL together.
    EXPECT_TRUE(platform::WriteProfileString(doc_, "View", "ErrLog", "1").ok());
    EXPECT_TRUE(platform::WriteProfileString(doc_, "View", "DetailLog", "1").ok());
  }

  // Kept apart from Get so that a test can leave out Type or URL, or ask for another method.
  std::string Server() const { return "Server=" + engine_.HostText() + "\r\n"; }
  std::string Get(const std::string& path) const {
    return Server() + "Type=GET\r\nURL=" + path + "\r\n";
  }

  // Writes a subject file in the data folder.
  std::string Subject(const std::string& file, const std::string& title,
                      const std::string& sections) {
    // `title` goes in as written, so a caller that needs a trailing blank has to put quotes around
    // the value itself. The returned path is used to find files written next to the subject file.
    return f_.WriteSubject("Run", file, "[Header]\r\nTitle=" + title + "\r\n" + sections);
  }
  // A failed ASSERT leaves only this helper, and the calling test goes on. The second check
  // matters because Table dereferences that pointer.
  void Open() {
    ASSERT_EQ(f_.app->doc().OnOpenDocument(doc_), 1);
    ASSERT_NE(f_.app->doc().results_table(), nullptr);
  }
  // kDone says that the command was carried out, not that a search took place: a run refused
  // because another copy holds the lock is kDone too. A command that is switched off gives
  // kDisabled and fails here.
  void Run(int command) { EXPECT_EQ(DispatchCommand(*f_.app, command), DispatchResult::kDone); }

  // The engine's side of Page. The page is looked up by path alone, so a GET and a POST to one
  // path get the same answer, and a path without a page gets a 404 with no links in it. The answer
  // is copied out under the mutex, so it cannot change while it is being returned.
  std::string Answer(const std::string& request) {
    std::lock_guard<std::mutex> lock(pages_mu_);
    auto it = pages_.find(RequestPath(request));
    return it == pages_.end() ? "HTTP/1.0 404 Not Found\r\n\r\n" : it->second;
  }
  // Replaces any earlier answer for the path. This is how a test lets a page change between two
  // runs.
  void Page(const std::string& path, const std::string& answer) {
    std::lock_guard<std::mutex> lock(pages_mu_);
    pages_[path] = answer;
  }

  // Valid only after Open. The reference belongs to the open document, so it must not be kept
  // across opening another one.
  CResultTable& Table() { return *f_.app->doc().results_table(); }
  // Lists the rows in the order they were stored, not in index order. Row i of the result is
  // therefore record i + 1, which Tagged relies on.
  std::vector<Row> Rows() {
    std::vector<Row> rows;
    ResultCursor c = Table().NewCursor();
    c.SelectRecordOrder();
    // Top is false for an empty table, and the loop, which reads before it tests, must then not
    // run. The result is an empty list.
    if (c.Top()) {
      do {
        rows.push_back({c.FieldText(ResultField::kSubject), c.FieldText(ResultField::kSearch),
                        c.FieldText(ResultField::kTitle), c.FieldText(ResultField::kUrl),
                        c.FieldLetter(ResultField::kStat)});
      } while (c.Skip());
    }
    return rows;
  }
  // `record` counts from 1, so Tagged(8) belongs to Rows()[7].
  int64_t Tagged(size_t record) {
    ResultCursor c = Table().NewCursor();
    c.Go(static_cast<int64_t>(record));
    return c.FieldNumber(ResultField::kTagged);
  }
  // The log's lines without their date: "ERROR  text" or "DETAIL text".
  std::vector<std::string> LogLines() { return test::LogLines(f_.app->doc().GetLogFilePath()); }
  // Compares the whole text; a longer status line that merely contains `text` does not count.
  bool StatusShown(const std::string& text) const {
    for (const std::string& t : f_.ui.status_texts()) {
      if (t == text) return true;
    }
    return false;
  }
  // Whether `texts` were shown in this order (others between them).
  bool StatusInOrder(const std::vector<std::string>& texts) const {
    // Index of the text still being looked for. Each shown status can satisfy one entry at most.
    // With {"A", "B"} and the statuses A, X, B it goes 0, 1, 1, 2 and the answer is true; with B,
    // A it stops at 1 and the answer is false.
    size_t next = 0;
    for (const std::string& t : f_.ui.status_texts()) {
      // The bound is tested first because `next` stays at texts.size() once all have been found,
      // while the loop still runs on.
      if (next < texts.size() && t == texts[next]) ++next;
    }
    return next == texts.size();
  }
  // Must follow the program's own naming exactly: user id in the folder, process id in the file
  // name. The tests only assert that no file is there, so a path that no longer matched would not
  // make them fail.
  std::string PageFilePath() const {
    return f_.folder.path() + "/vabix-" + std::to_string(getuid()) + "/KV1-" +
           std::to_string(getpid()) + ".TMP";
  }

  // Declared first because tmpdir_ and opener_ are built from its folder, and destroyed last for
  // the same reason.
  AppFixture f_;
  // The fixed page file lies in the private folder under TMPDIR: each test
  // has its own.
  test::ScopedEnv tmpdir_{"TMPDIR", f_.folder.path()};
  // The written page ("View the file?") and the error log ("View?") go to
  // a stand-in for the desktop's opener.
  RecordingOpener opener_{f_.folder.path()};
  // Guards pages_, which Page writes and Answer reads. Both are declared before engine_, so they
  // outlive it and a late request still finds them.
  std::mutex pages_mu_;
  std::map<std::string, std::string> pages_;
  // Has to stay behind the mutex and the map: members are destroyed in reverse order, so the
  // engine goes before the data its callback reads.
  LoopbackEngine engine_;
  std::string doc_;
};

TEST_F(SearchRunTest, FirstRunStoresNewAndRejectedLinksAndASecondRunAgesThem) {
  // Going by the rows expected below, E0 to E3 reject one link each: S finds a piece of the URL, M
  // names the mirror's URL, T finds a piece of the title, and P needs the whole title, so "Exact"
  // is rejected while "Exact again" with the same URL is kept. E5 would match the h.example links
  // but stands after E4=FIN, and those links are still stored as New.
  Subject(
      "NEWS1.SSS", "News",
      Section(1, "Cats",
              Get("/cats") + "E0=SWebCrawler/WebQuery.html\r\nE1=Mhttp://m.example/\r\nE2=TAds\r\n"
                             "E3=PExact\r\nE4=FIN\r\nE5=Sh.example\r\n") +
          Section(2, "Dogs", Server() + "Type=POST\r\nURL=/dogs\r\nPOST=q=dog+s\r\n"));
  Page("/cats", HtmlAnswer("<html><body>\n"
                           "<a href=http://h.example/a>Alpha</a>\n"
                           "<A HREF=\"http://h.example/q?a=1&b=2\">Query</A>\n"
                           "<a href='http://h.example/t' target=_blank>Target</a>\n"
                           "<A HREF=http://h.example/p><IMG SRC=p.gif></A>\n"
                           "<a href=nodots></a>\n"
                           "<a href=http://h.example/crlf>Two\r\nLines</a>\n"
                           "<a href=http://h.example/long>" +
                           std::string(90, 'x') +
                           "</a>\n"
                           "<A HREF=/local.htm>Home</A>\n"
                           "<a href=http://w.example/WebCrawler/WebQuery.html>Engine</a>\n"
                           "<a href=http://m.example/>Mirror</a>\n"
                           "<a href=http://h.example/ad>Sponsored Ads here</a>\n"
                           "<a href=http://h.example/e>Exact</a>\n"
                           "<a href=http://h.example/e>Exact again</a>\n"));
  Page("/dogs", HtmlAnswer("<a href=http://h.example/dog>Dog</a>"));
  Open();
  Run(cmd::kSearchSelectedSubject);

  // Rows come in page order, the first search's before the second's. Rejected links are stored as
  // well, with 'R', so that a later run can recognize them.
  const std::vector<Row> first = {
      {"News", "Cats", "Alpha", "http://h.example/a", 'N'},
      {"News", "Cats", "Query", "http://h.example/q?a=1&b=2", 'N'},
      {"News", "Cats", "Target", "http://h.example/t", 'N'},
      {"News", "Cats", "//h.example/p", "http://h.example/p", 'N'},
      {"News", "Cats", "<none>", "nodots", 'N'},
      {"News", "Cats", "Two  Lines", "http://h.example/crlf", 'N'},
      {"News", "Cats", std::string(80, 'x'), "http://h.example/long", 'N'},
      {"News", "Cats", "Home", "/local.htm", 'R'},
      {"News", "Cats", "Engine", "http://w.example/WebCrawler/WebQuery.html", 'R'},
      {"News", "Cats", "Mirror", "http://m.example/", 'R'},
      {"News", "Cats", "Sponsored Ads here", "http://h.example/ad", 'R'},
      {"News", "Cats", "Exact", "http://h.example/e", 'R'},
      {"News", "Cats", "Exact again", "http://h.example/e", 'N'},
      {"News", "Dogs", "Dog", "http://h.example/dog", 'N'},
  };
  EXPECT_EQ(Rows(), first);

  const std::string agent = "User-Agent: Mozilla 1.22 (compatible) Vabix Jr. 32 None\n";
  const std::string host = "Host: " + engine_.HostText() + "\n";
  // The definition's POST value is sent as it stands, with its plus sign not encoded again:
  // q=dog+s is 7 bytes, the Content-length expected. The GET carries neither of the two content
  // headers.
  EXPECT_EQ(engine_.Requests(),
            (std::vector<std::string>{
                "GET /cats HTTP/1.0\n" + host + "Accept: */*\n" + agent + "\n",
                "POST /dogs HTTP/1.0\n" + host + "Accept: */*\n" + agent +
                    "Content-type: application/x-www-form-urlencoded\nContent-length: 7\n\n"
                    "q=dog+s"}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "DETAIL Begin-> Subject: News   Search: Cats",
                            "DETAIL End->   Subject: News   Search: Cats",
                            "DETAIL Begin-> Subject: News   Search: Dogs",
                            "DETAIL End->   Subject: News   Search: Dogs",
                        }));
  // StatusInOrder compares whole texts, so the bare "Adding - " needs a status line with nothing
  // behind the dash, as for an anchor without text. The table's replacement title is not what is
  // shown there.
  EXPECT_TRUE(StatusInOrder({"Cats - Searching", "Cats - Requesting", "Cats - Bytes: 0",
                             "Cats - Done", "Adding - Alpha", "Adding - ", "Dogs - Searching",
                             "Search Finished", "Search Completed"}));
  EXPECT_FALSE(platform::FileExists(PageFilePath()));
  EXPECT_EQ(f_.app->doc().search_state(), SearchState::kIdle);
  // "View the file?" is answered Yes: the page goes to the desktop's opener.
  EXPECT_TRUE(opener_.WaitForOpened(f_.folder.File("Run.DIR/CURRENT.HTM")));

  // The second run: New becomes Old, Rejected stays, only new links are New,
  // and what was found again gets a new TAGGED time.
  Page("/cats", HtmlAnswer("<a href=http://h.example/a>Alpha</a><A HREF=/local.htm>Home</A>"
                           "<a href=http://h.example/b>Beta</a>"));
  // 806680985 is the time the first run stamped its rows with. Moving the clock by an hour makes
  // rows touched by the second run distinguishable from rows left alone.
  f_.clock.Set(806680985 + 3600);
  Run(cmd::kSearchSelectedSubject);
  // The expectation is derived from the first run: no row disappears or moves, even those whose
  // links are no longer on the page.
  std::vector<Row> second = first;
  for (Row& row : second) {
    if (row.stat == 'N') row.stat = 'O';
  }
  // A new link is appended, so it follows the Dogs row although it belongs to Cats.
  second.push_back({"News", "Cats", "Beta", "http://h.example/b", 'N'});
  EXPECT_EQ(Rows(), second);
  // Record 1 is Alpha and record 8 is Home, both on the second page; being rejected does not keep
  // Home from getting the new time. Record 2, Query, is no longer on the page and keeps its old
  // time.
  EXPECT_EQ(Tagged(1), 806680985 + 3600);
  EXPECT_EQ(Tagged(8), 806680985 + 3600);
  EXPECT_EQ(Tagged(2), 806680985);
}

TEST_F(SearchRunTest, KeepSourceKeepsEachSearchsPageUntilItsNextRun) {
  const std::string sss = Subject("NEWS1.SSS", "News", Section(12, "Cats", Get("/cats")));
  // The kept page lies beside the subject file and takes its name, with the section number as a
  // three-digit extension: section 12 of NEWS1.SSS gives NEWS1.012.
  const std::string kept = platform::DirectoryPart(sss) + "/NEWS1.012";
  Open();
  f_.app->check_marks().SetChecked(cmd::kKeepSource, true);
  Page("/cats", HtmlAnswer("<a href=http://h.example/1>One</a>"));
  Run(cmd::kSearchAllSubjects);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(kept, &text).ok());
  // The kept file equals the complete answer the engine sent, not just the part that was
  // harvested.
  EXPECT_EQ(text, HtmlAnswer("<a href=http://h.example/1>One</a>"));

  Page("/cats", HtmlAnswer("<a href=http://h.example/2>Two</a>"));
  Run(cmd::kSearchAllSubjects);
  ASSERT_TRUE(platform::ReadWholeFile(kept, &text).ok());
  // The second run replaces the kept page. Had it been appended, the first page would still stand
  // in front.
  EXPECT_EQ(text, HtmlAnswer("<a href=http://h.example/2>Two</a>"));
  EXPECT_FALSE(platform::FileExists(PageFilePath()));

  // Off: the page goes to the temporary file, which is gone afterwards; the
  // kept page stays as it was.
  f_.app->check_marks().SetChecked(cmd::kKeepSource, false);
  Page("/cats", HtmlAnswer("<a href=http://h.example/3>Three</a>"));
  Run(cmd::kSearchAllSubjects);
  ASSERT_TRUE(platform::ReadWholeFile(kept, &text).ok());
  EXPECT_EQ(text, HtmlAnswer("<a href=http://h.example/2>Two</a>"));
  EXPECT_FALSE(platform::FileExists(PageFilePath()));
  // The page was harvested even though it was not kept. Without this check, an untouched NEWS1.012
  // could also mean that the third run did nothing.
  EXPECT_EQ(Rows().back().url, "http://h.example/3");
  EXPECT_EQ(engine_.Requests().size(), 3u);
}

TEST_F(SearchRunTest, IncompleteDefinitionsAndFailuresAreLogged) {
  const int unused = test::UnusedLoopbackPort();
  // Each section fails, or ends early, at a different step. Section n is searches[n - 1] below,
  // since the vector counts from 0.
  Subject("NEWS1.SSS", "News",
          Section(1, "Import", "Source=/tmp/bookmarks.htm\r\n") +
              Section(2, "Manual", "Source='Added Manually'\r\n") +
              Section(3, "NoType", Server() + "URL=/x\r\n") +
              Section(4, "NoUrl", Server() + "Type=GET\r\n") +
              Section(5, "NoPost", Server() + "Type=POST\r\nURL=/p\r\n") +
              Section(6, "Refused",
                      "Server=127.0.0.1:" + std::to_string(unused) + "\r\nType=GET\r\nURL=/\r\n") +
              Section(7, "Rejected", Get("/rejected") + "E0=S\r\n") +
              Section(8, "Lower", Server() + "Type=get\r\nURL=/lower\r\n"));
  Page("/rejected", HtmlAnswer("<a href=http://h.example/1>One</a><a href=/2>Two</a>"));
  Open();
  // RunSearch is called directly because the tests need the code of each single search, which the
  // menu command does not return.
  SearchRunner& runner = f_.app->search_runner();
  const auto& searches = f_.app->doc().subjects()[0]->searches();
  ASSERT_EQ(searches.size(), 8u);

  // Searches without a Server make no traffic and no log line.
  EXPECT_EQ(runner.RunSearch(*searches[0]), 0);
  EXPECT_EQ(runner.RunSearch(*searches[1]), 0);
  // Has to be checked here, before the loop below fills and removes the log for its own cases.
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(engine_.Requests().empty());

  // One search with its expected code and its complete log. -2 is for no Type, -3 for no URL or no
  // POST data, -5 for a failed connection; these end without an "End->" line. 0 means that the
  // search reached its end, even when it found no valid link.
  struct Case {
    size_t search;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {2,
       -2,
       {"DETAIL Begin-> Subject: News   Search: NoType",
        "ERROR  Subject:News  Search:NoType has (NULL) Type"}},
      {3,
       -3,
       {"DETAIL Begin-> Subject: News   Search: NoUrl",
        "ERROR  Subject:News  Search:NoUrl has (NULL) URL"}},
      {4,
       -3,
       {"DETAIL Begin-> Subject: News   Search: NoPost",
        "ERROR  Subject:News  Search:NoPost has (NULL) POST Info"}},
      {5,
       -5,
       {"DETAIL Begin-> Subject: News   Search: Refused",
        "ERROR  111 Error connecting socket.  Host 127.0.0.1"}},
      {6,
       0,
       {"DETAIL Begin-> Subject: News   Search: Rejected",
        "ERROR  No valid URLs found in Subject: News  Search: Rejected  The search may be too "
        "narrow, or the server may be busy.",
        "DETAIL End->   Subject: News   Search: Rejected"}},
      // A method in lower case has no request form: refused by the client, and the
      // search goes on to its end.
      {7,
       0,
       {"DETAIL Begin-> Subject: News   Search: Lower",
        "ERROR  Unsupported request method get.  Query: /lower",
        "ERROR  No valid URLs found in Subject: News  Search: Lower  The search may be too "
        "narrow, or the server may be busy.",
        "DETAIL End->   Subject: News   Search: Lower"}},
  };
  for (const Case& c : cases) {
    // The log is removed before each case, so that LogLines holds the lines of this one search.
    const std::string log = f_.app->doc().GetLogFilePath();
    (void)platform::RemoveFile(log).ok();
    EXPECT_EQ(runner.RunSearch(*searches[c.search]), c.code) << searches[c.search]->title();
    EXPECT_EQ(LogLines(), c.lines) << searches[c.search]->title();
  }
  // The rejected page's links are stored all the same.
  EXPECT_EQ(Rows(), (std::vector<Row>{{"News", "Rejected", "One", "http://h.example/1", 'R'},
                                      {"News", "Rejected", "Two", "/2", 'R'}}));
  // The missing keys were found after connecting: nothing was sent.
  for (const std::string& request : engine_.Requests()) {
    // An empty entry is a connection on which nothing arrived. Of all the cases, "Rejected" alone
    // may have sent a request, so any other text here means that a check came too late.
    if (!request.empty()) {
      EXPECT_NE(request.find("/rejected"), std::string::npos) << request;
    }
  }
}

TEST_F(SearchRunTest, StopWhilePageArrivesHarvestsWhatCameAndRunsNothingElse) {
  std::string page;
  // 4000 links make the page long enough to be received in several pieces, so the hook gets a turn
  // between the first bytes and the last.
  for (int i = 0; i < 4000; ++i) {
    page += "<a href=http://h.example/" + std::to_string(i) + ">L" + std::to_string(i) + "</a>\n";
  }
  Subject("A1.SSS", "Alpha", Section(1, "Cats", Get("/cats")) + Section(2, "Dogs", Get("/dogs")));
  Subject("B1.SSS", "Beta", Section(1, "Birds", Get("/birds")));
  Page("/cats", HtmlAnswer(page));
  Page("/dogs", HtmlAnswer("<a href=http://h.example/d>D</a>"));
  Page("/birds", HtmlAnswer("<a href=http://h.example/b>B</a>"));
  Open();
  bool stopped = false;
  // Called while the run handles waiting messages, so the command is dispatched from inside the
  // run, as a click on Stop would be. The hook refers to the test's locals, which live on because
  // Run does not return before the search ends.
  f_.ui.SetPumpHook([&](int) {
    const std::string& last = f_.ui.status_texts().back();
    // The line with 0 bytes is left out so that the stop comes after some of the page has arrived.
    // `stopped` keeps the command from being sent a second time.
    if (!stopped && last.rfind("Cats - Bytes: ", 0) == 0 && last != "Cats - Bytes: 0") {
      stopped = true;
      EXPECT_EQ(DispatchCommand(*f_.app, cmd::kStopSearch), DispatchResult::kDone);
    }
  });
  Run(cmd::kSearchAllSubjects);
  // If the hook never found its moment, the run was an ordinary one and the checks below would say
  // nothing about stopping.
  ASSERT_TRUE(stopped);
  // Neither the next search of the same subject nor the next subject is asked for.
  EXPECT_EQ(engine_.RequestLines(), std::vector<std::string>{"GET /cats"});
  EXPECT_TRUE(StatusInOrder({"Stopping Search - Please wait...", "Cats - Done", "Adding - L0",
                             "Search Finished", "Search Completed"}));
  // The exact number depends on how the bytes arrived, so only the limits are checked: some links
  // were stored, but not all 4000.
  const size_t stored = Rows().size();
  EXPECT_GT(stored, 0u);
  EXPECT_LT(stored, 4000u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"DETAIL Begin-> Subject: Alpha   Search: Cats",
                                                  "DETAIL End->   Subject: Alpha   Search: Cats"}));
  // The stop request must not outlive the run: as long as it stands, the search commands stay
  // switched off.
  EXPECT_EQ(f_.app->doc().search_state(), SearchState::kIdle);
}

TEST_F(SearchRunTest, StopDuringTheHarvestKeepsTheLinksStoredSoFar) {
  std::string page;
  for (int i = 0; i < 500; ++i) page += "<a href=http://h.example/" + std::to_string(i) + ">x</a>";
  Subject("A1.SSS", "Alpha", Section(1, "Cats", Get("/cats")) + Section(2, "Dogs", Get("/dogs")));
  Page("/cats", HtmlAnswer(page));
  Open();
  // With no interval between pumps, messages are handled at each link instead of from time to
  // time. The hook can then count links by counting its own calls.
  f_.app->search_runner().harvest_options().pump_interval = std::chrono::microseconds(0);
  int harvest_pumps = 0;
  f_.ui.SetPumpHook([&](int) {
    // The counter goes up only when the last status is an "Adding" line, because && skips the
    // increment otherwise. Pumps during the download are thus not counted.
    if (f_.ui.status_texts().back().rfind("Adding - ", 0) == 0 && ++harvest_pumps == 5) {
      DispatchCommand(*f_.app, cmd::kStopSearch);
    }
  });
  Run(cmd::kSearchSelectedSubject);
  // The stop was asked for at the fifth pump, and five rows stand: the link in hand is finished,
  // and the other 495 are dropped.
  EXPECT_EQ(Rows().size(), 5u);
  EXPECT_EQ(engine_.RequestLines(), std::vector<std::string>{"GET /cats"});
  EXPECT_EQ(LogLines().back(), "DETAIL End->   Subject: Alpha   Search: Cats");
  EXPECT_TRUE(StatusShown("Search Completed"));
}

// Monitored results: rows stored by hand with their type, status and
// baseline.
class MonitorRunTest : public SearchRunTest {
 protected:
  // Needs an open document, since it writes through Table. `modified` is the baseline that a
  // page's Last-Modified is compared with. In these tests only rows of `type` 'D' that are not
  // rejected are visited.
  void AddResult(const std::string& subject, const std::string& title, const std::string& url,
                 char type, char stat, int64_t modified) {
    CResult r(f_.clock);
    r.set_own_subject(subject);
    r.set_own_search("Manual");
    r.set_title(title);
    r.set_url(url);
    r.set_type(type);
    r.set_status(stat);
    r.set_modified(modified);
    EXPECT_TRUE(AddOrTouchResult(Table(), r, f_.clock).ok());
  }
  // Keyed by title, so the rows of one test need distinct titles; of two rows with the same title
  // only the later one would be seen.
  std::map<std::string, char> Stats() {
    std::map<std::string, char> stats;
    for (const Row& row : Rows()) stats[row.title] = row.stat;
    return stats;
  }
  // `path` is appended as it stands, without escaping, so that a test can store blanks and even
  // line breaks in a URL.
  std::string Url(const std::string& path) { return "http://" + engine_.HostText() + path; }
};

TEST_F(MonitorRunTest, AllMonitoredComparesLastModifiedWithTheBaseline) {
  // Subjects without searches: the requests seen in this test come from monitoring alone.
  Subject("NEWS1.SSS", "News", "");
  Subject("SPORT1.SSS", "Sport", "");
  auto answer = [](const std::string& header) {
    return "HTTP/1.0 200 OK\r\n" + header + "\r\n\r\n<html>page</html>";
  };
  // The first three pages give the same instant in the three date forms of HTTP: RFC 1123, RFC 850
  // with its two-digit year, and asctime. The fourth has the header's name and its value in lower
  // case.
  Page("/1123.html", answer("Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT"));
  Page("/850.html", answer("Last-Modified: Tuesday, 15-Nov-94 12:45:26 GMT"));
  Page("/asctime.html", answer("Last-Modified: Tue Nov 15 12:45:26 1994"));
  Page("/lower.html", answer("last-modified: tue, 15 nov 1994 12:45:26 gmt"));
  // Without the blank after the colon the header is not recognized. The row keeps its status, and
  // the same message is logged as for a page without the header.
  Page("/noblank.html", answer("Last-Modified:Tue, 15 Nov 1994 12:45:26 GMT"));
  Page("/missing.html", answer("Server: test"));
  Page("/2026.html", answer("Last-Modified: Fri, 02 Jan 2026 03:04:05 GMT"));
  // The stored URL has a plain blank; the request must carry %20 to reach this page.
  Page("/a%20b.html", answer("Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT"));
  Page("/index.html", answer("Last-Modified: Tue, 15 Nov 1994 12:45:26 GMT"));
  Open();
  // A page counts as modified only when its time is later than the baseline: kNov1994 against
  // kNov1994 - 1 gives 'M', while an equal time or kNov1994 + 1 does not.
  const int64_t before = kNov1994 - 1;
  const int64_t after = kNov1994 + 1;
  AddResult("News", "rfc1123 newer", Url("/1123.html"), 'D', 'O', before);
  // A page older than its baseline leaves 'N' as it was. Compare "was modified" below, where an
  // old 'M' does not survive the same result.
  AddResult("News", "rfc1123 older", Url("/1123.html"), 'D', 'N', after);
  AddResult("News", "rfc1123 same", Url("/1123.html"), 'D', 'O', kNov1994);
  AddResult("News", "rfc850", Url("/850.html"), 'D', 'O', before);
  AddResult("News", "asctime", Url("/asctime.html"), 'D', 'O', before);
  AddResult("News", "lower", Url("/lower.html"), 'D', 'O', before);
  AddResult("News", "noblank", Url("/noblank.html"), 'D', 'O', before);
  AddResult("News", "missing", Url("/missing.html"), 'D', 'O', before);
  AddResult("News", "2026 newer", Url("/2026.html"), 'D', 'O', kJan2026 - 86400);
  AddResult("News", "2026 older", Url("/2026.html"), 'D', 'O', kJan2026 + 86400);
  AddResult("News", "blank in path", Url("/a b.html"), 'D', 'O', before);
  // A URL without a path is requested as /index.html, the page registered for it above.
  AddResult("News", "host only", "http://" + engine_.HostText(), 'D', 'O', before);
  AddResult("News", "rejected", Url("/never-rejected.html"), 'D', 'R', before);
  AddResult("News", "hidden", Url("/never-hidden.html"), 'C', 'O', before);
  // Not monitored, so never fetched, yet its 'M' is expected to become 'O'. The marks of an
  // earlier run are therefore cleared from rows that are not visited as well.
  AddResult("News", "plain", Url("/never-plain.html"), 'N', 'M', before);
  // The line break in the URL must not turn into a header line of its own in the request. The row
  // keeps its status.
  AddResult("News", "smuggled", Url("/a\r\nX-Injected: 1"), 'D', 'O', before);
  // The .invalid domain is reserved and never resolves, so this row fails before a connection is
  // made. Port 80 in the message logged for it comes from the URL naming none.
  AddResult("Sport", "unresolvable", "http://nothing.invalid/x.html", 'D', 'O', before);
  AddResult("Sport", "was modified", Url("/1123.html"), 'D', 'M', after);

  Run(cmd::kSearchAllMonitored);

  EXPECT_EQ(Stats(), (std::map<std::string, char>{
                         {"rfc1123 newer", 'M'},
                         {"rfc1123 older", 'N'},
                         {"rfc1123 same", 'O'},
                         {"rfc850", 'M'},
                         {"asctime", 'M'},
                         {"lower", 'M'},
                         {"noblank", 'O'},
                         {"missing", 'O'},
                         {"2026 newer", 'M'},
                         {"2026 older", 'O'},
                         {"blank in path", 'M'},
                         {"host only", 'M'},
                         {"rejected", 'R'},
                         {"hidden", 'O'},
                         {"plain", 'O'},
                         {"smuggled", 'O'},
                         {"unresolvable", 'O'},
                         {"was modified", 'O'},
                     }));
  // The rows that must not be visited have "never" in their paths, so one search through the
  // request lines covers all three of them.
  for (const std::string& line : engine_.RequestLines()) {
    EXPECT_EQ(line.find("never"), std::string::npos) << line;
    EXPECT_EQ(line.find("Injected"), std::string::npos) << line;
  }
  const std::vector<std::string> requests = engine_.Requests();
  // Stops the test here if nothing was requested, because the next check reads requests[0].
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("\nHost: " + engine_.HostText() + "\n"), std::string::npos)
      << requests[0];
  const std::vector<std::string> lines = engine_.RequestLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /a%20b.html"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /index.html"), lines.end());

  const std::vector<std::string> log = LogLines();
  auto logged = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  EXPECT_TRUE(logged("DETAIL Monitoring rfc1123 newer"));
  EXPECT_FALSE(logged("DETAIL Monitoring rejected"));
  EXPECT_TRUE(
      logged("ERROR  Result not monitored. Server does not support Last-Modified for "
             "URL: " +
             Url("/noblank.html")));
  EXPECT_TRUE(
      logged("ERROR  Result not monitored. Server does not support Last-Modified for "
             "URL: " +
             Url("/missing.html")));
  EXPECT_TRUE(logged("ERROR  Watching: Could not connect to host: nothing.invalid  Port: 80"));
  EXPECT_TRUE(StatusInOrder({"Monitoring rfc1123 newer", "Monitor - Bytes: 0", "Monitor: Newer",
                             "Monitoring rfc1123 older", "Monitor: Older",
                             "Monitoring rfc1123 same", "Monitor: Same", "Search Completed"}));
  // The download file is this copy's own: nothing of it stays behind.
  EXPECT_FALSE(platform::FileExists(PageFilePath()));
}

TEST_F(MonitorRunTest, StopDuringAllMonitoredEndsAfterTheCurrentResult) {
  Subject("NEWS1.SSS", "News", "");
  Subject("SPORT1.SSS", "Sport", "");
  Page("/1.html", "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n");
  Open();
  AddResult("News", "first", Url("/1.html"), 'D', 'O', kNov1994 - 1);
  AddResult("News", "second", Url("/1.html"), 'D', 'O', kNov1994 - 1);
  AddResult("Sport", "third", Url("/1.html"), 'D', 'O', kNov1994 - 1);
  // Stop while the first result is shown: its request is not sent, and no
  // other result, of this subject or the next, is visited.
  int monitoring = 0;
  // The stop is sent at the first pump that finds a "Monitoring" status. The counter goes on after
  // that, so a second result being shown would raise it to 2 and fail the check below.
  f_.ui.SetPumpHook([&](int) {
    if (f_.ui.status_texts().back().rfind("Monitoring ", 0) == 0 && ++monitoring == 1) {
      DispatchCommand(*f_.app, cmd::kStopSearch);
    }
  });
  Run(cmd::kSearchAllMonitored);
  EXPECT_EQ(monitoring, 1);
  // A connection may have been opened by then, but nothing may have been sent on it; such a
  // connection is listed as an empty request.
  for (const std::string& request : engine_.Requests()) EXPECT_EQ(request, "");
  EXPECT_EQ(Stats(),
            (std::map<std::string, char>{{"first", 'O'}, {"second", 'O'}, {"third", 'O'}}));
  EXPECT_TRUE(StatusInOrder({"Stopping Search - Please wait...", "Search Completed"}));
}

TEST_F(MonitorRunTest, ResultsAreCheckedInTitleOrderAsTheyStandWhenTheirTurnComes) {
  Subject("NEWS1.SSS", "News", "");
  for (const char* name : {"a", "b", "c"}) {
    Page("/" + std::string(name) + ".html",
         "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n");
  }
  Open();
  // A subject that sorts before "News" in the index, then the titles in
  // reverse.
  AddResult("News\tWire", "first", Url("/never-wire.html"), 'D', 'O', kNov1994 - 1);
  // The titles are stored as c, b, a in records 2 to 4, so the order a, c of the requests can only
  // come from sorting by title.
  AddResult("News", "c", Url("/c.html"), 'D', 'O', kNov1994 - 1);
  AddResult("News", "b", Url("/b.html"), 'D', 'O', kNov1994 - 1);  // 3
  AddResult("News", "a", Url("/a.html"), 'D', 'O', kNov1994 - 1);
  // While the first is checked, a command ends the monitoring of "b".
  f_.ui.SetPumpHook([&](int) {
    if (f_.ui.status_texts().back() == "Monitoring a") {
      // Record 3 is "b". Its change while "a" is being checked has to count, so the run must look
      // at a row when its turn comes and not work from a list made at the start.
      EXPECT_EQ(SetResultField(Table(), 3, 8, 'N', nullptr), 1);
    }
  });
  Run(cmd::kSearchAllMonitored);
  // /b.html is skipped because of the change made by the hook. The "News\tWire" row is skipped
  // because its subject merely begins with "News" and is a different one.
  EXPECT_EQ(engine_.RequestLines(), (std::vector<std::string>{"GET /a.html", "GET /c.html"}));
  EXPECT_EQ(Stats(),
            (std::map<std::string, char>{{"first", 'O'}, {"a", 'M'}, {"b", 'O'}, {"c", 'M'}}));
}

// SUBJECT keeps a title without its trailing blanks: such a subject's
// monitored results are checked all the same.
TEST_F(MonitorRunTest, ASubjectWhoseTitleEndsInABlankIsMonitored) {
  // The quotes keep the blank at the end of the title when the file is read.
  Subject("NEWS1.SSS", "\"Newsroom \"", "");
  Page("/1.html", "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n");
  Open();
  // If the blank were lost on reading, title and SUBJECT would agree anyway and the test would
  // prove nothing.
  ASSERT_EQ(f_.app->doc().subjects()[0]->title(), "Newsroom ");
  AddResult("Newsroom ", "watched", Url("/1.html"), 'D', 'O', kNov1994 - 1);
  Run(cmd::kSearchAllMonitored);
  EXPECT_EQ(engine_.RequestLines(), std::vector<std::string>{"GET /1.html"});
  EXPECT_EQ(Stats(), (std::map<std::string, char>{{"watched", 'M'}}));
}

TEST_F(MonitorRunTest, SearchesOfASubjectAreFollowedByItsMonitoring) {
  Subject("NEWS1.SSS", "News", Section(1, "Cats", Get("/cats")));
  Page("/cats", HtmlAnswer("<a href=http://h.example/1>One</a>"));
  Page("/1.html", "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n");
  Open();
  AddResult("News", "watched", Url("/1.html"), 'D', 'O', kNov1994 - 1);
  Run(cmd::kSearchSelectedSubject);
  // The subject's searches come first and its monitored results after them.
  EXPECT_EQ(engine_.RequestLines(), (std::vector<std::string>{"GET /cats", "GET /1.html"}));
  // Selected Searches does not monitor.
  f_.app->doc().OnSubjectSelected();
  Run(cmd::kSearchSelectedSearches);
  // The engine's list grows over both runs, so it starts with the two requests of the first. Only
  // "GET /cats" is new.
  EXPECT_EQ(engine_.RequestLines(),
            (std::vector<std::string>{"GET /cats", "GET /1.html", "GET /cats"}));
}

TEST_F(SearchRunTest, EnablingRulesAndTheCloseRefusalDuringARun) {
  Subject("NEWS1.SSS", "News", Section(1, "Cats", Get("/cats")) + Section(2, "Dogs", Get("/dogs")));
  Page("/cats", HtmlAnswer("<a href=http://h.example/1>One</a>"));
  Page("/dogs", HtmlAnswer("<a href=http://h.example/2>Two</a>"));
  // The positions in this array are those in each expected list below; Stop Search is the last.
  const int commands[] = {cmd::kSearchSelectedSubject, cmd::kSearchAllSubjects,
                          cmd::kSearchSelectedSearches, cmd::kSearchAllMonitored, cmd::kStopSearch};
  auto enabled = [&] {
    std::vector<bool> states;
    for (int id : commands) states.push_back(IsCommandEnabled(*f_.app, id));
    return states;
  };
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false}));
  Open();
  f_.app->doc().OnSubjectSelected();
  // Selecting a subject also makes its searches available to Selected Searches. Stop stays off
  // while nothing runs.
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, false}));
  f_.app->searches_pane().SelectAll(false);
  // With no search line selected, only the command that works on selected searches goes off.
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, true, false}));
  // Only the second search's line selected: only it runs.
  f_.app->searches_pane().SetSelected(f_.app->searches_pane().FindExact("Dogs"), true);

  std::vector<std::vector<bool>> during;
  std::vector<bool> close_answers;
  // Acts at the first pump only. `during` doubles as the flag, so the warning box is raised once
  // and can be counted.
  f_.ui.SetPumpHook([&](int) {
    if (during.empty()) {
      during.push_back(enabled());
      close_answers.push_back(CloseMainFrame(*f_.app));
      // Dispatch itself refuses a command that is switched off, so a second run cannot be started
      // from inside the first.
      EXPECT_EQ(DispatchCommand(*f_.app, cmd::kSearchAllSubjects), DispatchResult::kDisabled);
    }
  });
  Run(cmd::kSearchSelectedSearches);
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0], (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(close_answers, std::vector<bool>{false});
  EXPECT_EQ(f_.ui.CountBoxes("Warning", "Still searching.  Please stop search before closing."), 1);
  EXPECT_EQ(engine_.RequestLines(), std::vector<std::string>{"GET /dogs"});
  // The state is set by hand to see the time between the stop request and the end of the run: a
  // stop cannot be asked for twice, and nothing new can start.
  f_.app->doc().set_search_state(SearchState::kStopRequested);
  EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false}));
  // Back to idle before the window is closed, since closing is refused during a search.
  f_.app->doc().set_search_state(SearchState::kIdle);
  f_.ui.SetPumpHook(nullptr);
  EXPECT_TRUE(CloseMainFrame(*f_.app));
}

TEST_F(SearchRunTest, NoRunStartsWhileAnotherCopySearchesTheDocument) {
  Subject("NEWS1.SSS", "News", Section(1, "Cats", Get("/cats")));
  Page("/cats", HtmlAnswer("<a href=http://h.example/1>One</a>"));
  Open();
  const std::string lock_path = RunLockPath(f_.app->doc());
  // The lock file takes the name of the results table, with ".LCK" behind it, and lies in the
  // document's data folder.
  EXPECT_EQ(lock_path, f_.folder.File("Run.DIR/Run.LCK"));
  // The other copy: a lock of its own on the document's lock file.
  platform::LockFile other(lock_path);
  // Held by a second lock object in this same process. It shuts the run out all the same, and this
  // is why the refusal below names the test's own process id and program path.
  ASSERT_TRUE(other.TryLock().ok());
  const std::string refusal =
      "This document is being searched by another copy of the program "
      "(process " +
      std::to_string(getpid()) + ", " + platform::ExecutablePath() +
      ").  Try again when that search has finished.";
  for (int command : {cmd::kSearchSelectedSubject, cmd::kSearchAllSubjects,
                      cmd::kSearchSelectedSearches, cmd::kSearchAllMonitored}) {
    f_.ui.ClearBoxes();
    // A refusal is not a failed dispatch. The command is carried out, shows one note and returns.
    Run(command);
    EXPECT_EQ(f_.ui.BoxLines(), std::vector<std::string>{"Note: " + refusal}) << command;
    // The state must be idle again after a refusal, or the next command in the loop would be
    // switched off.
    EXPECT_EQ(f_.app->doc().search_state(), SearchState::kIdle) << command;
  }
  EXPECT_TRUE(engine_.RequestLines().empty());
  EXPECT_FALSE(StatusShown("Search Finished"));

  // Once the other copy is done, a run holds the lock to its end, then lets
  // it go.
  other.Unlock();
  std::vector<Status::Code> during;
  // Tries the lock from inside the run and keeps the first answer, which has to be kBusy because
  // the run holds the lock while messages are handled.
  f_.ui.SetPumpHook([&](int) {
    platform::LockFile probe(lock_path);
    if (during.empty()) during.push_back(probe.TryLock().code());
  });
  f_.ui.QueueAnswer(MsgAnswer::kNo);  // the completion notice: no viewer
  Run(cmd::kSearchAllSubjects);
  EXPECT_EQ(during, std::vector<Status::Code>{Status::Code::kBusy});
  EXPECT_EQ(engine_.RequestLines(), std::vector<std::string>{"GET /cats"});
  // Succeeds only if the run gave the lock back at its end.
  EXPECT_TRUE(other.TryLock().ok());
}

// Searches and monitoring on today's web: https with verified certificates,
// redirects, and pages read as their definition asks.
class WebRunTest : public MonitorRunTest {
 protected:
  // The base class is complete by now, so the folder the authority writes its certificate to
  // exists. The path goes into the program's settings, not the document's, and from then on
  // certificates issued by ca_ pass verification.
  WebRunTest() : ca_(f_.folder.path()) {
    EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Options", "CAFile", ca_.cert_path()).ok());
  }
  // Reads the log anew at each call, so it sees lines added since the last one.
  bool Logged(const std::string& line) {
    for (const std::string& l : LogLines()) {
      if (l == line) return true;
    }
    return false;
  }

  TestCa ca_;
};

TEST_F(WebRunTest, RedirectToHttpsAndLinksReadAsTheDefinitionAsks) {
  const std::string page =
      "<html><head><base href=\"https://base.example/dir/\"></head><body>"
      "<a href=\"/wiki/A\">A &amp;\n  B</a>"
      "<a href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fr.example%2Fx&amp;rut=1\">R</a>"
      "<a href=rel.html>Rel</a>";
  TlsServer secure(ca_.Issue("secure", "IP:127.0.0.1"),
                   {{TlsReply::Kind::kAnswer, HtmlAnswer(page)}});
  const std::string target = "https://" + secure.HostText() + "/final";
  // The redirect answer has a link of its own. It must not appear among the rows, because only the
  // final page is harvested.
  Page("/start", "HTTP/1.0 302 Found\r\nLocation: " + target + "\r\n\r\n<a href=x>moved</a>");
  Subject("NEWS1.SSS", "News",
          Section(1, "Read", Get("/start") + "Resolve=1\r\nUnwrap=uddg\r\nE0=Sduckduckgo\r\n") +
              Section(2, "Plain", Get("/start")));
  Open();
  Run(cmd::kSearchSelectedSubject);
  // Without the keys the final page is harvested as the anchors stand. The
  // anchor scan takes a BASE element for a link either way.
  EXPECT_EQ(Rows(), (std::vector<Row>{
                        {"News", "Read", "//base.example/dir/", "https://base.example/dir/", 'N'},
                        {"News", "Read", "A & B", "https://base.example/wiki/A", 'N'},
                        {"News", "Read", "R", "https://r.example/x", 'N'},
                        {"News", "Read", "Rel", "https://base.example/dir/rel.html", 'N'},
                        {"News", "Plain", "//base.example/dir/", "https://base.example/dir/", 'N'},
                        {"News", "Plain", "A &amp;   B", "/wiki/A", 'R'},
                        {"News", "Plain", "R",
                         "//duckduckgo.com/l/?uddg=https%3A%2F%2Fr.example%2Fx&amp;rut=1", 'R'},
                        {"News", "Plain", "Rel", "rel.html", 'N'},
                    }));
  EXPECT_TRUE(
      Logged("DETAIL Redirect 302 from http://" + engine_.HostText() + "/start to " + target));
  // Each of the two searches follows the redirect on its own connection.
  ASSERT_EQ(secure.Handshakes().size(), 2u);
}

TEST_F(WebRunTest, FeedSearchStoresItsEntries) {
  // The channel's own link is not an entry and gives no row. In the first entry the CDATA title is
  // kept character for character, while &amp; in the link is decoded to &. The second has no title
  // and is named by its URL; the third has a local link and is rejected.
  Page("/feed.xml",
       "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n<rss><channel>"
       "<link>http://f.example/</link><item><title><![CDATA[Caf\xC3\xA9 <b>&amp;</b>]]></title>"
       "<link>http://f.example/1?a=1&amp;b=2</link></item><item><link>http://f.example/2</link>"
       "</item><item><title>Gone</title><link>/local</link></item></channel></rss>");
  Subject("NEWS1.SSS", "News", Section(1, "Feed", Get("/feed.xml") + "Format=feed\r\n"));
  Open();
  Run(cmd::kSearchSelectedSubject);
  EXPECT_EQ(Rows(),
            (std::vector<Row>{
                {"News", "Feed", "Caf\xC3\xA9 <b>&amp;</b>", "http://f.example/1?a=1&b=2", 'N'},
                {"News", "Feed", "//f.example/2", "http://f.example/2", 'N'},
                {"News", "Feed", "Gone", "/local", 'R'},
            }));
}

TEST_F(WebRunTest, WhatCannotBeTrustedOrFollowedHarvestsNothing) {
  // The two numbers are seconds relative to now: the certificate was valid from two days ago until
  // one day ago. The issuer is accepted, so the dates are the only reason left for the refusal.
  TlsServer expired(ca_.Issue("expired", "IP:127.0.0.1", -172800, -86400),
                    {{TlsReply::Kind::kAnswer, HtmlAnswer("<a href=http://e.example/>E</a>")}});
  // Two pages that redirect to each other, each with a link that would show up as a row if a
  // redirect answer were harvested.
  Page("/a", "HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n<a href=http://h.example/a>A</a>");
  Page("/b", "HTTP/1.0 302 Found\r\nLocation: /a\r\n\r\n<a href=http://h.example/b>B</a>");
  Subject("NEWS1.SSS", "News",
          Section(1, "Expired",
                  "Scheme=https\r\nServer=" + expired.HostText() + "\r\nType=GET\r\nURL=/\r\n") +
              Section(2, "Loop", Get("/a")));
  Open();
  Run(cmd::kSearchSelectedSubject);
  EXPECT_TRUE(Rows().empty());
  const std::string loop = "http://" + engine_.HostText() + "/a";
  EXPECT_TRUE(Logged(
      "ERROR  TLS handshake with 127.0.0.1 failed: certificate verify failed: certificate has "
      "expired"));
  // A failed handshake ends the search like a failed connection, without an "End->" line. The
  // redirect loop, in contrast, goes on to the harvest and reports that it found no links.
  EXPECT_FALSE(Logged("DETAIL End->   Subject: News   Search: Expired"));
  // The loop is noticed when /a comes up again after /b, so the repeated address and the one first
  // asked for are the same here.
  EXPECT_TRUE(Logged("ERROR  Redirect loop at " + loop + "  URL: " + loop));
  EXPECT_TRUE(
      Logged("ERROR  No valid URLs found in Subject: News  Search: Loop  The search may "
             "be too narrow, or the server may be busy."));
}

TEST_F(WebRunTest, WithoutFollowingTheRedirectAnswerIsHarvested) {
  EXPECT_TRUE(platform::WriteProfileString(f_.ini(), "Options", "FollowRedirects", "0").ok());
  Page("/a", "HTTP/1.0 302 Found\r\nLocation: /b\r\n\r\n<a href=http://h.example/a>A</a>");
  Subject("NEWS1.SSS", "News", Section(1, "Moved", Get("/a")));
  Open();
  Run(cmd::kSearchSelectedSubject);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"News", "Moved", "A", "http://h.example/a", 'N'}}));
  // One request only: the target of the redirect was not asked for, and the row comes from the 302
  // answer's own body.
  EXPECT_EQ(engine_.RequestLines().size(), 1u);
}

TEST_F(WebRunTest, MonitoringFollowsARedirectToThePageWithLastModified) {
  Subject("NEWS1.SSS", "News", "");
  // The target is given without a host and has to be completed from the address that redirected.
  // This answer has no Last-Modified, so the row can become 'M' only through the second page.
  Page("/old.html", "HTTP/1.0 301 Moved\r\nLocation: /new.html\r\n\r\n");
  Page("/new.html", "HTTP/1.0 200 OK\r\nLast-Modified: Fri, 02 Jan 2026 03:04:05 GMT\r\n\r\nx");
  Open();
  AddResult("News", "moved", Url("/old.html"), 'D', 'O', kJan2026 - 86400);
  Run(cmd::kSearchAllMonitored);
  EXPECT_EQ(Stats(), (std::map<std::string, char>{{"moved", 'M'}}));
  EXPECT_EQ(engine_.RequestLines(), (std::vector<std::string>{"GET /old.html", "GET /new.html"}));
}

}  // namespace
}  // namespace vabix::test

namespace vabix::test {
namespace {

// The run holds the subjects, searches and table: nothing run meanwhile may
// destroy them.
TEST_F(SearchRunTest, OpenNewAndDeleteWaitForTheRunToEnd) {
  Subject("NEWS1.SSS", "News", Section(1, "Cats", Get("/cats")) + Section(2, "Dogs", Get("/dogs")));
  Page("/cats", HtmlAnswer("<a href=http://h.example/1>One</a>"));
  Page("/dogs", HtmlAnswer("<a href=http://h.example/2>Two</a>"));
  const std::string other = f_.MakeDocument("Other", "Other");
  Open();
  bool tried = false;
  f_.ui.SetPumpHook([&](int) {
    // The hook is called many times in a run; the attempts are made once, so that the warnings can
    // be counted.
    if (tried) return;
    tried = true;
    f_.ui.QueueFile(other);
    // The refusal shows in the warning box, not in the dispatch result, which is kDone as after a
    // real opening.
    EXPECT_EQ(DispatchCommand(*f_.app, cmd::kOpen), DispatchResult::kDone);
    EXPECT_EQ(DispatchCommand(*f_.app, cmd::kNew), DispatchResult::kDone);
    EXPECT_EQ(f_.app->doc().OnOpenDocument(other), 0);
    // Delete acts on the active pane, so both panes are tried: first the subject, then its search.
    f_.app->pane_state().active = PaneId::kSubjects;
    EXPECT_EQ(DispatchCommand(*f_.app, cmd::kDelete), DispatchResult::kDone);
    f_.app->pane_state().active = PaneId::kSearches;
    EXPECT_EQ(DispatchCommand(*f_.app, cmd::kDelete), DispatchResult::kDone);
  });
  Run(cmd::kSearchSelectedSubject);
  ASSERT_TRUE(tried);
  // One warning for each attempt: Open, New, the direct call of OnOpenDocument, and the two
  // deletions.
  EXPECT_EQ(f_.ui.CountBoxes("Warning", "Still searching.  Please stop search first."), 5);
  EXPECT_EQ(f_.app->doc().path_name(), doc_);
  EXPECT_EQ(f_.app->doc().subjects()[0]->searches().size(), 2u);
  // Both searches still stored their link after the attempts, so the run went on undisturbed.
  EXPECT_EQ(Rows().size(), 2u);
  // Afterwards they work again.
  EXPECT_EQ(f_.app->doc().OnOpenDocument(other), 1);
}

}  // namespace
}  // namespace vabix::test

#include "core/plugins/search_creation.h"
#include "core/plugins/wizard_state.h"

namespace vabix::test {
namespace {

// The shipped engine's definition, run through the proxy setting: the
// request goes to the loopback engine as the query service would get it.
TEST_F(SearchRunTest, TheShippedEnginesSearchRunsThroughTheProxy) {
  const char* bin = std::getenv("VABIX_BIN_DIR");
  // The variable may be unset, and building a std::string from a null pointer is undefined, hence
  // the test before the concatenation.
  const std::string engine = bin == nullptr ? "" : std::string(bin) + "/CRAWLENG.S32";
  if (!platform::FileExists(engine)) GTEST_SKIP() << "built without the engines";
  Subject("NEWS1.SSS", "News", "");
  // The definition names a public host. With the proxy set to the loopback engine the request
  // stays on this machine.
  ASSERT_TRUE(platform::WriteProfileString(f_.ini(), "Proxy", "Server", "127.0.0.1").ok());
  ASSERT_TRUE(
      platform::WriteProfileString(f_.ini(), "Proxy", "Port", std::to_string(engine_.port())).ok());
  Open();
  WizardState state;
  // Borrowed from the document, so it is good only as long as this document stays open.
  state.subject = f_.app->doc().subjects()[0].get();
  state.keywords = "cat dog";
  char keywords[256] = "cat dog";
  ASSERT_TRUE(CreateGeneralSearch(*f_.app, engine, state, 1, keywords));
  // The search was written into the subject file after the document was opened, so it has to be
  // added to the subject in memory before a run can see it.
  state.subject->AddSearchFromSection(1);
  // The first link leads back to the engine's own query page and has to come out rejected by the
  // definition's rules; the second is an ordinary find.
  Page("/cgi-bin/WebQuery",
       HtmlAnswer("<a href=http://www.webcrawler.com/WebCrawler/WebQuery.html>New search</a>"
                  "<a href=\"http://h.example/cats.html\">Cats</a>"));
  Run(cmd::kSearchSelectedSubject);

  const std::vector<std::string> requests = engine_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // rfind with position 0 tests for a beginning. Host names the site from the definition, not the
  // proxy the connection was made to.
  EXPECT_EQ(requests[0].rfind("POST /cgi-bin/WebQuery HTTP/1.0\nHost: www.webcrawler.com\n", 0), 0u)
      << requests[0];
  // The blank line marks the start of the body, so this finds the keywords as the first field,
  // joined by a plus sign. The value of maxHits is left open.
  EXPECT_NE(requests[0].find("\n\nsearchText=cat+dog&maxHits="), std::string::npos) << requests[0];
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].stat, 'R');
  EXPECT_EQ(rows[1].url, "http://h.example/cats.html");
  EXPECT_EQ(rows[1].stat, 'N');
}

}  // namespace
}  // namespace vabix::test

#include "support/tls_fixtures.h"

namespace vabix::test {
namespace {

// A definition with the scheme https is fetched over TLS, the server's
// certificate checked against the trusted authorities.
TEST_F(SearchRunTest, AnHttpsEngineIsFetchedOverTls) {
  TestCa ca(f_.folder.path());
  TlsServer server(
      ca.Issue("server", "IP:127.0.0.1"),
      {{TlsReply::Kind::kAnswer, HtmlAnswer("<a href=http://h.example/s>Secure</a>")}});
  // This fixture has no authority of its own in the settings, so the test enters one. It has to be
  // there before the run makes its connection.
  ASSERT_TRUE(platform::WriteProfileString(f_.ini(), "Options", "CAFile", ca.cert_path()).ok());
  Subject("NEWS1.SSS", "News",
          Section(1, "Tls",
                  "Server=" + server.HostText() + "\r\nScheme=https\r\nType=GET\r\nURL=/q\r\n"));
  Open();
  Run(cmd::kSearchSelectedSubject);
  EXPECT_EQ(Rows(), (std::vector<Row>{{"News", "Tls", "Secure", "http://h.example/s", 'N'}}));
  const auto seen = server.Handshakes();
  // One search makes one handshake; the check also protects seen[0] below.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request.rfind("GET /q HTTP/1.0\n", 0), 0u) << seen[0].request;
}

}  // namespace
}  // namespace vabix::test
