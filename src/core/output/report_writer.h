#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/output/write_prefs.h"
#include "core/results/view_options.h"

// The results writer: the open document's results that pass a section's
// include and exclude options, as an HTML page grouped under headings by
// subject and status, or as a plain list of URLs (CR LF after each). Order
// and filter come from a temporary index tag (REP_TAG) that lives only for
// one write.
namespace vabix {

class AppContext;
class CResultTable;
class ListPane;
class ResultCursor;

// Every result that passes the options of `section` ("W" or "U").
void WriteAllResults(AppContext& app, std::string_view section);
// The same, restricted to the rows selected in `results_list` (the Results
// pane), whose companion 0 holds each row's record number.
void WriteSelectedResults(AppContext& app, std::string_view section, const ListPane& results_list);

// The foot's link when the document file has no [Settings] HREF: the
// installed help page beside the program, so it works offline.
std::string HomePageUrl(const std::string& program_path);
// [Settings] HREF of the document file, with the default above.
std::string ReportFootText(const std::string& doc_path, const std::string& program_path);

// The key and filter expressions of REP_TAG for a section's grouping and
// options.
std::string ReportKeyExpression(const HtmlGrouping& grouping, const ViewOptions& view);
std::string ReportFilterExpression(const ViewOptions& view);

// One write, from construction to destruction: construction reads the
// settings, opens the file and writes the page head; Run walks the records;
// destruction drops the temporary tag, writes the foot and closes the file.
class ReportWriter {
 public:
  // `selection` is the Results pane for a write of selected results, or
  // nullptr for all of them; it must outlive the writer.
  ReportWriter(AppContext& app, std::string_view section, const ListPane* selection);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Run();

  // The file being written; "" when the section writes nothing.
  const std::string& output_path() const { return output_path_; }

 private:
  bool BuildIndex();
  void DropIndex();
  bool PassesSelection(int64_t record_number) const;
  bool PassesDuplicates(const std::string& title, const std::string& url);
  void WriteHeadings(const ResultCursor& cursor);
  void WriteItem(const std::string& title, const std::string& url);
  void SetDepth(int depth);
  void Put(std::string_view bytes);
  void CloseFile();

  AppContext& app_;
  ViewOptions view_;
  WritePrefs prefs_;
  HtmlGrouping grouping_;
  CResultTable* table_ = nullptr;
  std::string output_path_;
  std::FILE* file_ = nullptr;
  bool html_ = false;
  bool write_failed_ = false;
  bool index_created_ = false;
  std::string index_base_;
  std::string index_name_;
  int wanted_depth_ = 0;
  int written_depth_ = 0;
  std::string last_subject_;
  std::string last_status_;
  // The seen lists exist only while their exclude option is on.
  std::unique_ptr<std::unordered_set<std::string>> seen_titles_;
  std::unique_ptr<std::unordered_set<std::string>> seen_urls_;
  const ListPane* selection_ = nullptr;
  // Record number text -> the first row of the selection list that holds it.
  std::unordered_map<std::string, size_t> selection_rows_;
};

}  // namespace vabix
