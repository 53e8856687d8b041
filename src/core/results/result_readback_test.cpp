// A results table the program made, read back by another xBase reader (the
// Perl XBase module) and checked by vabix-dbf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix {
namespace {

using test::FixedClock;
using test::ScriptedUi;

// What the test expects of one record, kept apart from the table. The entry at index i belongs to
// record i + 1, and each change made to the table is repeated here.
struct Row {
  std::string subject, search, title, url;
  int64_t tagged;
  char type, stat, viewed;
  bool deleted = false;
};

// Cuts before it pads, so the result has exactly `width` characters: Pad("ab", 4) is "ab" and two
// blanks.
std::string Pad(std::string_view text, size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// Rebuilds from the expected values the key that a tag holds for a row, so the order of the index
// can be worked out without reading the index.
std::string KeyOf(const Row& row, ResultTag tag) {
  char tagged[16];
  // Right-aligned to ten characters, so that text order equals number order: 99999999 gets two
  // blanks, 800000000 gets one, and a blank sorts before a digit.
  std::snprintf(tagged, sizeof tagged, "%10lld", static_cast<long long>(row.tagged));
  switch (tag) {
    case ResultTag::kAll:
      return Pad(row.subject, 80) + Pad(row.search, 80) + Pad(row.title, 80);
    case ResultTag::kTitl:
      return Pad(row.subject, 80) + Pad(row.title, 80);
    case ResultTag::kUrl:
      // The tag holds only the first 120 of the 240 URL characters. URLs that differ later have
      // equal keys and fall back to record order.
      return Pad(row.subject, 80) + Pad(row.url, 240).substr(0, 120);
    case ResultTag::kDate:
      return Pad(row.subject, 80) + tagged;
    case ResultTag::kType:
      return std::string(1, row.type);
    case ResultTag::kStat:
      return std::string(1, row.stat);
    case ResultTag::kVwd:
      return std::string(1, row.viewed);
  }
  return {};
}

// Returns what the command writes to standard output; callers append 2>&1 to see error messages
// too. The exit code is set to -1 if the command did not end by itself, for example when a signal
// killed it.
std::string RunCommand(const std::string& command, int* exit_code) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// Keeps blanks in paths together for the shell. The text must not contain a single quote.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

TEST(ResultReadBackTest, AnotherReaderSeesTheSameRecordsAndTagOrders) {
  const char* source_dir = std::getenv("VABIX_SOURCE_DIR");
  const char* bin_dir = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(source_dir, nullptr);
  ASSERT_NE(bin_dir, nullptr);

  // Subjects that put the sort order to the test: one that begins another, lower case, leading
  // blanks, and a byte above 127 that must sort as unsigned, after "Zoe".
  const std::vector<std::string> subjects = {"Astronomy", "A",      "A B", "ab",
                                             "  lead",    "Zo\xEB", "Zoe"};
  const std::vector<std::string> searches = {"WebCrawler", "Manual", "Import"};
  const char types[] = {'N', 'D', 'C'};
  const char stats[] = {'N', 'O', 'M', 'R'};
  const char viewed[] = {'Y', 'N'};

  test::TempFolder folder;
  ScriptedUi ui;
  FixedClock clock(800000000);
  std::vector<Row> rows;
  {
    CResultTable table;
    table.OpenResultTable(ui, folder.path(), "/x/Read Back.NUT");
    ASSERT_TRUE(table.is_open());
    // A fixed seed gives the same 3000 rows on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed]() {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % 1000003u;
    };
    for (int i = 0; i < 3000; ++i) {
      Row row;
      row.subject = subjects[next() % subjects.size()];
      row.search = searches[next() % searches.size()];
      const uint32_t t = next() % 400;
      row.title = t == 0 ? "" : "Title " + std::to_string(t);
      // The row index is part of the URL, so no link occurs twice and each call appends a row
      // instead of touching an older one.
      row.url = "http://host" + std::to_string(next() % 50) + "/page" + std::to_string(i);
      // Makes the URL longer than its column; the expected value is cut to 240 below, after the
      // row is stored.
      if (i % 97 == 0) row.url += std::string(250, 'x');
      // Every 13th time has eight digits instead of nine, which checks that the date tag sorts by
      // value.
      row.tagged = (i % 13 == 0) ? 99999999 : 800000000 + next();
      row.type = types[next() % 3];
      row.stat = stats[next() % 4];
      row.viewed = viewed[next() % 2];
      CResult result = test::MakeResult(clock, row.subject, row.search, row.title, row.url);
      result.set_tagged(row.tagged);
      result.set_type(row.type);
      result.set_status(row.stat);
      result.set_viewed(row.viewed);
      EXPECT_TRUE(AddOrTouchResult(table, result, clock).ok());
      row.url = row.url.substr(0, 240);
      rows.push_back(row);
    }
    ASSERT_EQ(table.RecordCount(), 3000);
    ResultCursor cursor = table.NewCursor();
    // Marks records 1, 8, 15 and so on. They are not packed away, so the other reader must still
    // list them, with their mark.
    for (size_t i = 0; i < rows.size(); i += 7) {
      ASSERT_TRUE(cursor.Go(static_cast<int64_t>(i) + 1));
      ASSERT_TRUE(cursor.MarkDeleted().ok());
      rows[i].deleted = true;
    }
    // A few changes to key columns after the fact.
    for (size_t i = 3; i < rows.size(); i += 101) {
      ASSERT_TRUE(cursor.Go(static_cast<int64_t>(i) + 1));
      // Changes the title and status of rows already indexed. Their old keys must leave the tags
      // and the new ones go in at the right place.
      rows[i].title = "Changed " + std::to_string(i);
      rows[i].stat = 'O';
      ASSERT_TRUE(cursor.AssignText(ResultField::kTitle, rows[i].title).ok());
      ASSERT_TRUE(cursor.AssignText(ResultField::kStat, "O").ok());
    }
    // Closed before the other programs open the files, so they read a finished table.
    table.CloseResultTable();
  }

  // The table's name comes from the document's, "Read Back.NUT", without the blank.
  const std::string dbf = folder.File("ReadBack.DBF");
  const std::string cdx = folder.File("ReadBack.CDX");
  std::string command = "perl " +
                        Quote(std::string(source_dir) + "/src/core/results/testdata/read_back.pl") +
                        " " + Quote(dbf) + " " + Quote(cdx);
  // The tag names go in the order of kResultTags, and the loop over the tags below reads the
  // answers in that order.
  for (const ResultTagSpec& tag : kResultTags) command += std::string(" ") + tag.name;
  // RunCommand leaves the value alone if the pipe cannot be opened; the assertion then fails on
  // -1.
  int exit_code = -1;
  const std::string output = RunCommand(command + " 2>&1", &exit_code);
  ASSERT_EQ(exit_code, 0) << output.substr(0, 2000);

  std::istringstream lines(output);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line,
            "FIELDS DATETIME,MODIFIED,TAGGED,SUBJECT,SEARCH,TITLE,URL,TYPE,GATHER,STAT,VIEWED,CRC");
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_TRUE(std::getline(lines, line));
    const Row& row = rows[i];
    auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    // Fields are parted by the byte 1. The first two are the clock's time, which no row changes.
    // The checksum keeps its leading blanks, while the tagged time is printed without any.
    const std::string expected =
        "R " + std::to_string(i + 1) + " " + (row.deleted ? "1" : "0") + " " + "800000000\x01" +
        "800000000\x01" + std::to_string(row.tagged) + "\x01" + trimmed(row.subject) + "\x01" +
        row.search + "\x01" + row.title + "\x01" + trimmed(row.url) + "\x01" + row.type +
        "\x01N\x01" + row.stat + "\x01" + row.viewed + "\x01         0";
    ASSERT_EQ(line, expected) << "record " << i + 1;
  }
  for (int t = 0; t < kResultTagCount; ++t) {
    std::vector<std::pair<std::string, int>> keyed;
    for (size_t i = 0; i < rows.size(); ++i) {
      // Deleted rows are included: a tag lists them like the others until the table is packed.
      keyed.emplace_back(KeyOf(rows[i], static_cast<ResultTag>(t)), static_cast<int>(i) + 1);
    }
    // std::string compares its bytes as unsigned char; equal keys go in
    // record order.
    std::sort(keyed.begin(), keyed.end());
    std::string expected = std::string("T ") + kResultTags[t].name;
    for (const auto& [key, recno] : keyed) expected += " " + std::to_string(recno);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, expected) << kResultTags[t].name;
  }

  // The project's own tool must also accept the files, with the marked rows and changed keys in
  // them.
  const std::string check = RunCommand(
      Quote(std::string(bin_dir) + "/vabix-dbf") + " check " + Quote(dbf) + " 2>&1", &exit_code);
  EXPECT_EQ(exit_code, 0) << check;
}

TEST(CreateResultsCommandTest, MakesTheTableTheProgramOpens) {
  const char* bin_dir = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin_dir, nullptr);
  test::TempFolder folder;
  const std::string tool = Quote(std::string(bin_dir) + "/vabix-dbf");
  const std::string command =
      tool + " create-results " + Quote(folder.path()) + " '/docs/My Web Search.NUT' 2>&1";
  int exit_code = -1;
  const std::string output = RunCommand(command, &exit_code);
  ASSERT_EQ(exit_code, 0) << output;
  // Blanks are dropped and the rest is cut to eight characters: "MyWebSearch" becomes "MyWebSea".
  const std::string dbf = folder.File("MyWebSea.DBF");
  EXPECT_EQ(output, dbf + "\n");
  // The bytes are kept for comparison after the second call, so a table that was emptied or made
  // anew would be noticed.
  const std::string made = test::ReadFile(dbf);

  // A second call refuses and leaves the table as it is.
  RunCommand(command, &exit_code);
  EXPECT_NE(exit_code, 0);
  EXPECT_EQ(test::ReadFile(dbf), made);

  ScriptedUi ui;
  CResultTable table;
  // The document's folder differs from the one given to the tool. Only its file name decides which
  // table in the results folder is opened.
  table.OpenResultTable(ui, folder.path(), "/elsewhere/My Web Search.NUT");
  ASSERT_TRUE(table.is_open());
  // No box means the program took the tool's table without a question or complaint.
  EXPECT_TRUE(ui.boxes().empty());
  EXPECT_EQ(table.RecordCount(), 0);
  std::vector<std::string> problems;
  EXPECT_TRUE(table.table()->Check(&problems).ok());
}

}  // namespace
}  // namespace vabix
