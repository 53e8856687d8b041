#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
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
namespace xbase {
class Table;
}

// Every result that passes the options of `section` ("W" or "U"). Returns
// false when the output file could not be written whole (a message said
// why); true when it was, or when the section writes no file.
bool WriteAllResults(AppContext& app, std::string_view section);
// The same, restricted to the rows selected in `results_list` (the Results
// pane), whose companion 0 holds each row's record number.
bool WriteSelectedResults(AppContext& app, std::string_view section, const ListPane& results_list);

// The foot's link when the document file has no [Settings] HREF: the
// installed help page beside the program, so it works offline.
std::string HomePageUrl(const std::string& program_path);
// [Settings] HREF of the document file, with the default above.
std::string ReportFootText(const std::string& doc_path, const std::string& program_path);

// The key and filter expressions of REP_TAG for a section's grouping and
// options.
std::string ReportKeyExpression(const HtmlGrouping& grouping, const ViewOptions& view);
std::string ReportFilterExpression(const ViewOptions& view);

// One write, from construction to Finish (or destruction): construction
// reads the settings, opens the file and writes the page head; Run walks the
// records; Finish drops the temporary tag, writes the foot and closes the
// file.
class ReportWriter {
 public:
  // `selection` is the Results pane for a write of selected results, or
  // nullptr for all of them; it must outlive the writer.
  ReportWriter(AppContext& app, std::string_view section, const ListPane* selection);
  ~ReportWriter();
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  void Run();
  // Returns false when the file could not be opened, its records could not
  // be put in order, or it could not be written whole (each was shown);
  // true for a section that writes nothing.
  bool Finish();

  // The file being written; "" when the section writes nothing.
  const std::string& output_path() const { return output_path_; }

 private:
  class SeenTexts;
  // A piece of `text_`.
  struct Slice {
    size_t at = 0;
    size_t size = 0;
  };
  // What the writer uses of one record: the subject, title and URL without
  // their trailing blanks and the status as stored.
  struct Row {
    Slice subject, stat, title, url;
    // Hashes for the duplicate tests, worked out while the texts are at hand
    // (0 when the test is off).
    uint64_t title_hash = 0, url_hash = 0;
  };

  bool BuildIndex();
  void DropIndex();
  bool PassesSelection(int64_t record_number) const;
  // The columns' places, the record map and empty rows, before the tag is
  // built.
  Status PrepareRows(const xbase::Table& table);
  // Keeps what the writer uses of a record the tag takes in.
  void KeepRow(uint32_t rec, std::string_view record);
  // Puts the kept rows in the tag's order.
  bool OrderRows();
  std::string_view Text(Slice slice) const { return {text_.data() + slice.at, slice.size}; }
  bool PassesDuplicates(const Row& row);
  void WriteHeadings(const Row& row);
  void WriteItem(std::string_view title, std::string_view url);
  void SetDepth(int depth);
  void Put(std::string_view bytes);
  void PutHeading(std::string_view open, std::string_view text, std::string_view close);
  void FlushIfFull();
  void Flush();
  void CloseFile();

  AppContext& app_;
  ViewOptions view_;
  WritePrefs prefs_;
  HtmlGrouping grouping_;
  CResultTable* table_ = nullptr;
  std::string output_path_;
  std::FILE* file_ = nullptr;
  // Bytes not yet written to `file_`; it goes out in large pieces.
  std::string out_;
  bool html_ = false;
  bool write_failed_ = false;
  // The file could not be opened, or its records not gathered and ordered.
  bool failed_ = false;
  bool index_created_ = false;
  std::string index_base_;
  std::string index_name_;
  int wanted_depth_ = 0;
  int written_depth_ = 0;
  // Views into `text_`, or empty.
  std::string_view last_subject_;
  std::string_view last_status_;
  // The records to write, in REP_TAG's order, and the texts they name. The
  // records come in file order while the tag is built; `text_` does not
  // change while the rows are written, so views into it stay valid.
  std::vector<Row> rows_;
  std::string text_;
  // Record number -> its row in `rows_` plus one (0: not kept), until the
  // rows are put in order.
  std::vector<uint32_t> row_of_;
  // SUBJECT, STAT, TITLE and URL in a record's bytes.
  struct Column {
    size_t offset = 0;
    size_t width = 0;
  };
  Column columns_[4];
  // The seen lists exist only while their exclude option is on; they hold
  // views into `text_`.
  std::unique_ptr<SeenTexts> seen_titles_;
  std::unique_ptr<SeenTexts> seen_urls_;
  const ListPane* selection_ = nullptr;
  // Record number text -> the first row of the selection list that holds it.
  std::unordered_map<std::string, size_t> selection_rows_;
};

}  // namespace vabix
