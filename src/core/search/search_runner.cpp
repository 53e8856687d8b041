/*
 * Carries a search run from menu command to stored links. A searching command takes the run lock,
 * sets the run state, resets old status letters, starts the network layer, does its work subject
 * by subject, then finishes and releases the lock. RunSearch is handed to the subject as a
 * callback; it fetches one answer into a page file and then harvests that file. Progress updates
 * pump messages, so StopSearch can change the document's state in mid-run, and the loops over
 * subjects test that state before each step.
 */
#include "core/search/search_runner.h"

#include <cstdio>

#include "core/document/is_doc.h"
#include "core/document/search.h"
#include "core/document/subject.h"
#include "core/env/app_context.h"
#include "core/env/app_log.h"
#include "core/env/command_ids.h"
#include "core/env/settings.h"
#include "core/monitor/monitor.h"
#include "core/net/app_net.h"
#include "core/net/http_client.h"
#include "core/net/page_fetcher.h"
#include "core/net/redirects.h"
#include "core/plugins/search_definition.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/search/link_reading.h"
#include "platform/files.h"

namespace vabix {

namespace {

// Formats twice: the first pass only measures, the second writes. For "%s-%d" with "ab" and 7, n
// is 4, the buffer gets 5 characters for the terminating null, and the resize drops it again. An
// empty result or a format error gives an empty string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, args...);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace

std::string MakeSourceFileName(const CSearch& search) {
  const std::string& file = search.subject().file_path();
  const size_t name_start = file.rfind('/') == std::string::npos ? 0 : file.rfind('/') + 1;
  size_t dot = file.rfind('.');
  // A dot in a folder name is no extension: in "/a.b/NEWS" the last dot is at 2 but the name
  // starts at 5, so the number is appended, giving "/a.b/NEWS.012" for search 12.
  if (dot == std::string::npos || dot < name_start) dot = file.size();
  char extension[16];
  // Three digits are a minimum: 7 gives ".007" and 1234 gives ".1234".
  std::snprintf(extension, sizeof extension, ".%03d", search.number());
  return file.substr(0, dot) + extension;
}

SearchRunner::SearchRunner(AppContext& app)
    : app_(app), fetcher_(MakeHttpPageFetcher(app)), run_lock_(app) {}

// Defined here because the header only declares PageFetcher, and unique_ptr needs the complete
// type to delete it.
SearchRunner::~SearchRunner() = default;

void SearchRunner::set_fetcher(std::unique_ptr<PageFetcher> fetcher) {
  // Destroys the previous fetcher, so references obtained from fetcher() end here, and no run may
  // be using it.
  fetcher_ = std::move(fetcher);
}

int SearchRunner::RunSearch(CSearch& search) {
  if (IsStopRequested(app_)) return 0;
  // A search without a Server is skipped silently, before any status text or log line.
  if (ReadDefinitionValue(search, DefinitionKey::kServer).empty()) return 0;

  Ui& ui = app_.ui();
  const char* title = search.title().c_str();
  const char* subject = search.subject().title().c_str();
  ui.SetStatusText(Format("%s - Searching", title));
  PumpMessages(app_);
  WriteLog(app_, Format("Begin-> Subject: %s   Search: %s", subject, title), LogKind::kDetail);

  // Read again because the message pump above may have run a command that changed the definition;
  // only then can it be empty here.
  const std::string server = ReadDefinitionValue(search, DefinitionKey::kServer);
  if (server.empty()) {
    WriteLog(app_, Format("Subject:%s  Search:%s has (NULL) Server", subject, title),
             LogKind::kError);
    return -1;
  }
  // The scheme decides the connection (TLS for https) and its default port.
  const std::string scheme = ReadDefinitionValue(search, DefinitionKey::kScheme);
  const int port = DefaultPortOf(scheme);
  const int socket = fetcher_->Connect(server, port, scheme);
  // Past this point the socket is open, and every way out must close it.
  if (socket == -1) return -5;

  // Read once, so that toggling the menu item during the transfer cannot change whether the file
  // is deleted at the end.
  const bool keep_source = IsMenuChecked(app_, cmd::kKeepSource);
  std::string page_file;
  if (keep_source) {
    page_file = MakeSourceFileName(search);
  } else if (Status status = MakeTempFileName(&page_file); !status.ok()) {
    WriteLog(app_, "Temporary folder unusable: " + status.ToString(), LogKind::kError);
  }
  // The page of an earlier search or check may still lie there; a request
  // that fails before it writes must not leave that page to be harvested.
  if (!page_file.empty() && platform::FileExists(page_file)) {
    if (Status status = platform::RemoveFile(page_file); !status.ok()) {
      WriteLog(app_, "Could not remove an old page file: " + status.ToString(), LogKind::kError);
    }
  }

  ui.SetStatusText(Format("%s - Requesting", title));
  const std::string type = ReadDefinitionValue(search, DefinitionKey::kType);
  const std::string url = ReadDefinitionValue(search, DefinitionKey::kUrl);
  const std::string post = ReadDefinitionValue(search, DefinitionKey::kPost);
  const char* missing = nullptr;
  int code = 0;
  // The first missing value decides the code. Form data is required only when the type is exactly
  // "POST".
  if (type.empty()) {
    missing = "Type";
    code = -2;
  } else if (url.empty()) {
    missing = "URL";
    code = -3;
  } else if (type == "POST" && post.empty()) {
    missing = "POST Info";
    code = -3;
  }
  if (missing != nullptr) {
    WriteLog(app_, Format("Subject:%s  Search:%s has (NULL) %s", subject, title, missing),
             LogKind::kError);
    fetcher_->CloseSocket(socket);
    return code;
  }

  // Describes the request that SendRequest is about to send, with the same encoded path, so that
  // RequestUrl and FollowRedirects start from what was really asked.
  HttpRequestSpec request;
  request.scheme = IsHttpsScheme(scheme) ? "https" : "http";
  request.host_text = server;
  request.method = type;
  request.path = EncodeRequestPath(url);
  request.form_data = post;
  const int file =
      fetcher_->SendRequest(scheme, server, socket, type, request.path, post, page_file, port);
  long total = 0;
  // Shared by the receive loop and the redirects, so the total runs on across both. Chunks of 500,
  // 300 and 0 show 500, 800 and 800; zero or negative counts add nothing but still pump messages.
  const auto show_bytes = [&](int n) {
    if (n > 0) total += n;
    ui.SetStatusText(Format("%s - Bytes: %ld", title, total));
    PumpMessages(app_);
  };
  if (file != -1) {
    ui.SetStatusText(Format("%s - Bytes: %ld", title, total));
    for (;;) {
      const int n = fetcher_->ReceiveChunk(socket, file);
      show_bytes(n);
      // Zero and negative counts both end the loop; whatever arrived before is still harvested.
      if (n <= 0) break;
    }
  }
  fetcher_->CloseSocket(socket);
  // The page file ends up holding the last answer of the redirects, and its
  // links stand against that page's URL.
  std::string page_url = RequestUrl(request);
  if (file > 0 && !page_file.empty()) {
    fetcher_->FollowRedirects(request, page_file, show_bytes, &page_url);
  }
  ui.SetStatusText(Format("%s - Done", title));

  // A copy, so this search's link reading and page URL don't stay behind in the runner's options
  // for the next search.
  HarvestOptions options = harvest_options_;
  options.reading = ReadLinkReading(search.subject().file_path(), search.section());
  options.page_url = page_url;
  // The rules are loaded just for the harvest; no return may come between this call and
  // FreeExclusionRules.
  LoadExclusionRules(search);
  // Without a page file, -1 takes the same "no valid URLs" path as a harvest that finds nothing.
  const int found = page_file.empty() ? -1 : HarvestFile(app_, search, page_file, options);
  FreeExclusionRules(search);
  if (found <= 0) {
    WriteLog(app_,
             Format("No valid URLs found in Subject: %s  Search: %s  The search may be too "
                    "narrow, or the server may be busy.",
                    subject, title),
             LogKind::kError);
  }
  WriteLog(app_, Format("End->   Subject: %s   Search: %s", subject, title), LogKind::kDetail);
  if (!keep_source && !page_file.empty() && platform::FileExists(page_file)) {
    if (Status status = platform::RemoveFile(page_file); !status.ok()) {
      WriteLog(app_, "Could not remove the page file: " + status.ToString(), LogKind::kError);
    }
  }
  return 0;
}

// The commands call this before they change any state, so a refusal leaves the document and its
// results as they were.
bool SearchRunner::TakeRunLock() {
  platform::LockHolder holder;
  if (run_lock_.Take(&holder)) return true;
  app_.ui().ShowMessage("Note", "This document is being searched by " + DescribeOtherCopy(holder) +
                                    ".  Try again when that search has finished.");
  return false;
}

void SearchRunner::EnterSearching() {
  // Set before the command update, so that the enabling rules see the new state.
  app_.doc().set_search_state(SearchState::kSearching);
  app_.ui().UpdateCommandUi();
}

void SearchRunner::Finish() {
  // Idle comes first and also clears a stop request, so the hook and the refill already see a
  // document that isn't searching.
  app_.doc().set_search_state(SearchState::kIdle);
  app_.ui().SetStatusText("Search Finished");
  if (hooks_.after_write) hooks_.after_write(0, 1);
  app_.doc().RefillResultsPane();
  app_.ui().SetStatusText("Search Completed");
}

// A null `subject` leaves the filter unset, which covers the whole table; without a table there is
// nothing to reset.
void SearchRunner::ResetStatusOf(const std::string* subject, char from, char to) {
  CResultTable* table = app_.doc().results_table();
  if (table == nullptr) return;
  std::optional<std::string_view> which;
  if (subject != nullptr) which = *subject;
  // A write that fails has been reported by the table, which then stores
  // nothing more; the message pane says what the run goes on without.
  const Status reset = ResetStatus(*table, app_.ui(), which, from, to);
  if (!reset.ok()) app_.ui().SetStatusText("Status not reset: " + reset.message());
}

void SearchRunner::Monitor(const std::string& subject) { MonitorResults(app_, *fetcher_, subject); }

void SearchRunner::SearchSelectedSubject() {
  CSubject* subject = app_.doc().SelectedSubject();
  if (subject == nullptr) return;
  // Copied: a command run meanwhile may delete the subject.
  const std::string title = subject->title();
  if (!TakeRunLock()) return;
  EnterSearching();
  // Must come before the searches: afterwards it would also turn any 'N' this run has stored into
  // 'O'.
  ResetStatusOf(&title, 'N', 'O');
  // A start that fails is logged; only a started layer is shut down again.
  const bool net_started = NetStartup(app_) == 0;
  subject->RunSearches(true, [this](CSearch& search) { return RunSearch(search); });
  Monitor(title);
  if (net_started) NetCleanup(app_);
  Finish();
  // Released only after Finish, so the after-write hook still runs under the lock.
  run_lock_.Release();
}

void SearchRunner::SearchAllSubjects() {
  if (IsStopRequested(app_)) return;
  if (!TakeRunLock()) return;
  EnterSearching();
  ResetStatusOf(nullptr, 'N', 'O');
  // A start that fails is logged; only a started layer is shut down again.
  const bool net_started = NetStartup(app_) == 0;
  const auto& subjects = app_.doc().subjects();
  // Goes by index and asks for the size on each pass, since commands run by the message pump may
  // change the list.
  for (size_t i = 0; i < subjects.size() && !IsStopRequested(app_); ++i) {
    CSubject& subject = *subjects[i];
    const std::string title = subject.title();
    subject.RunSearches(true, [this](CSearch& search) { return RunSearch(search); });
    // Stop may have come during the searches; the subject's monitoring is then skipped too.
    if (!IsStopRequested(app_)) Monitor(title);
  }
  if (net_started) NetCleanup(app_);
  Finish();
  run_lock_.Release();
}

void SearchRunner::SearchSelectedSearches() {
  if (IsStopRequested(app_)) return;
  CSubject* subject = app_.doc().SelectedSubject();
  if (subject == nullptr) return;
  const std::string title = subject->title();
  if (!TakeRunLock()) return;
  ResetStatusOf(&title, 'N', 'O');
  EnterSearching();
  // A start that fails is logged; only a started layer is shut down again.
  const bool net_started = NetStartup(app_) == 0;
  // Passes false where SearchSelectedSubject passes true, and no monitoring follows.
  subject->RunSearches(false, [this](CSearch& search) { return RunSearch(search); });
  if (net_started) NetCleanup(app_);
  Finish();
  run_lock_.Release();
}

void SearchRunner::SearchAllMonitored() {
  if (IsStopRequested(app_)) return;
  if (!TakeRunLock()) return;
  EnterSearching();
  // Resets 'M' rather than 'N', for all subjects; this command fetches only through Monitor, never
  // through RunSearch.
  ResetStatusOf(nullptr, 'M', 'O');
  // A start that fails is logged; only a started layer is shut down again.
  const bool net_started = NetStartup(app_) == 0;
  const auto& subjects = app_.doc().subjects();
  for (size_t i = 0; i < subjects.size() && !IsStopRequested(app_); ++i) {
    Monitor(subjects[i]->title());
  }
  if (net_started) NetCleanup(app_);
  Finish();
  run_lock_.Release();
}

void SearchRunner::StopSearch() {
  // Only records the request. The run further up the stack notices it at its next test, and its
  // Finish sets the state back to idle.
  app_.doc().set_search_state(SearchState::kStopRequested);
  app_.ui().SetStatusText("Stopping Search - Please wait...");
}

}  // namespace vabix
