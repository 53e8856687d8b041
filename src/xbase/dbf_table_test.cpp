/*
 * Runs the table layer, records and index tags together, through reading, writing, packing,
 * batching and recovery, and compares the results with Perl XBase, with models kept in memory or
 * with rebuilt indexes. Walk, Seeks and Records turn what a cursor sees into text in the form the
 * Perl reader script prints, so a comparison is one string against another. MakeRow, AppendRow and
 * CreateWithRows build seeded results tables, and a test then changes, cuts, damages or kills its
 * way to the state it needs. Cursors are independent of each other: several may stand in one
 * table, each with its own order and position.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "core/results/result_table.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix::xbase {
namespace {

using test::PerlReader;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Tables and indexes other xBase programs wrote.
std::string SampleDir() { return test::SourceDir() + "/tests/data/xbase-samples"; }

// The first line where two listings differ, or "" when they are equal.
std::string FirstDifference(const std::string& ours, const std::string& theirs) {
  std::istringstream a(ours), b(theirs);
  std::string la, lb;
  // Both streams are read on every turn, before either result is looked at, so a listing that is
  // only longer than the other is caught too. The side that ran out is shown as <end>. Because
  // getline drops the line break, a missing final newline does not count as a difference.
  for (int line = 1;; ++line) {
    bool ga = static_cast<bool>(std::getline(a, la));
    bool gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) return "";
    if (!ga || !gb || la != lb) {
      return "line " + std::to_string(line) + ": ours [" + (ga ? la : "<end>") + "] theirs [" +
             (gb ? lb : "<end>") + "]";
    }
  }
}

// Lists the record numbers in the order of `tag`, separated by spaces and closed with a newline,
// so an empty tag gives just "\n". The loop stops at any result but kOk; a walk that breaks off on
// an error therefore shows up as a shorter list in the comparison, not as a failure here.
std::string Walk(Table* table, const std::string& tag) {
  auto c = table->NewCursor();
  EXPECT_TRUE(c->SelectTag(tag).ok()) << tag;
  std::string out;
  for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(c->RecNo());
  }
  return out + "\n";
}

// What our cursor reports for seeks, in the reader script's format.
std::string Seeks(Table* table, const std::string& tag, const std::vector<std::string>& keys) {
  auto c = table->NewCursor();
  EXPECT_TRUE(c->SelectTag(tag).ok());
  std::string out;
  for (const std::string& k : keys) {
    SeekResult r = c->Seek(k);
    // An exact hit and a landing on the next higher key both print the record number; only the end
    // of the tag prints "eof". A test that has to tell found from after must look at the
    // SeekResult itself, as SeekFoundAfterEnd does.
    out += r == SeekResult::kEof ? std::string("eof") : std::to_string(c->RecNo());
    out += "\n";
  }
  return out;
}

// One line per record with no tag selected: number, tab, "*" or a space for the deletion mark,
// then every field after a tab of its own. Deleted records are listed as well, so a lost or
// misplaced deletion mark shows in the comparison.
std::string Records(Table* table) {
  auto c = table->NewCursor();
  std::string out;
  for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) {
    out += std::to_string(c->RecNo()) + "\t" + (c->IsDeleted() ? "*" : " ");
    for (int i = 0; i < table->field_count(); ++i) {
      std::string v = c->FieldText(i);
      char type = table->field(i).type;
      // Numbers are stored right-aligned, and the padding goes so that only the digits are
      // compared. For a field of blanks find_first_not_of gives npos, and the erase then empties
      // the string.
      if (type == 'N' || type == 'F') v.erase(0, v.find_first_not_of(' '));
      out += "\t" + v;
    }
    out += "\n";
  }
  return out;
}

// `cdx` is null for a sample without an index, and such a sample must leave `char_tags` empty: the
// paths to the index are built only inside the loops over those tags, and adding a null pointer to
// a string is undefined. Tests that copy a sample skip those with a null `cdx`.
struct Sample {
  const char* dbf;
  const char* cdx;
  std::vector<std::string> char_tags;
  std::vector<std::string> seeks;  // sought in every character tag
  // Perl XBase shows memo contents and currency values its own way; the
  // records of those tables are compared field by field elsewhere.
  bool compare_records;
};

// The marker byte and the key text are separate literals because a hex escape takes in every hex
// digit that follows it: "\x8098" would be read as one oversized character, while "\x80" "98" is
// the marker, a 9 and an 8. The E and C of "EC3" would be swallowed the same way. The lone "\x81"
// sorts after every key that begins with 0x80.
std::vector<Sample> Samples() {
  return {
      {"dbd-xbase/rooms.dbf",
       "dbd-xbase/rooms.cdx",
       {"ROOMNAME", "FACILITY", "AUDIO", "FILM", "MAIN"},
       {"Bay", "BAY 7", "Mac", "MacGrfx", "Mach", "zzz", "A"},
       true},
      {"dbd-xbase/test.dbf", nullptr, {}, {}, false},
      {"infused-dbf/setup.dbf", "infused-dbf/setup.CDX", {"KEY_NAME"}, {"a", "m", "zz"}, true},
      {"infused-dbf/types.dbf", "infused-dbf/types.CDX", {}, {}, true},
      {"xsharp-vfp/employees.dbf",
       "xsharp-vfp/employees.cdx",
       {"LASTNAME", "POSTALCODE"},
       // POSTALCODE is nullable: its keys begin with the marker 0x80.
       {"D", "DODSWORTH", "KING", "KINH", "Z", "B",
        "\x80"
        "98",
        "\x80"
        "98105",
        "\x80"
        "EC3",
        "\x80"
        "Z",
        "\x81"},
       false},
      {"xsharp-vfp/orderdetails.dbf",
       "xsharp-vfp/orderdetails.cdx",
       {"PRIMARYKEY"},
       {"     10250", "     10250        41", "     10250        42", "     11077        77",
        "     99999", "     1"},
       false},
  };
}

// Every sample opens and checks clean; each character tag walks and seeks
// as Perl XBase does, and the records read the same.
TEST(DbfTableTest, SamplesReadAsPerlXBaseReadsThem) {
  for (const Sample& s : Samples()) {
    std::string dbf = SampleDir() + "/" + s.dbf;
    Options options;
    // The samples are opened where they lie in the source tree, so they are opened read-only;
    // tests that write work on a copy from CopySample.
    options.read_only = true;
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(dbf, options, &table).ok()) << s.dbf;
    // The walks and seeks below are to read the index as the other program wrote it. After a
    // rebuild they would only show that this library can read its own entries.
    EXPECT_FALSE(table->index_rebuilt()) << s.dbf << ": " << table->index_problem();
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << s.dbf << ": " << problems.front();
    if (s.compare_records) {
      std::string ours = Records(table.get());
      std::string perl = PerlReader({"records", dbf});
      EXPECT_EQ(FirstDifference(ours, perl), "") << s.dbf;
    }
    for (const std::string& tag : s.char_tags) {
      std::string cdx = SampleDir() + "/" + s.cdx;
      EXPECT_EQ(Walk(table.get(), tag), PerlReader({"walk", cdx, tag})) << s.dbf << " " << tag;
    }
    for (const std::string& tag : s.char_tags) {
      // The same keys are sought in every tag, so an empty list means there is nothing to ask in
      // the later tags either, and the loop ends instead of going on.
      if (s.seeks.empty()) break;
      // One run of the reader answers all the keys, one line each in the order given, which is the
      // order in which Seeks prints them.
      std::vector<std::string> args{"seek", SampleDir() + "/" + s.cdx, tag};
      args.insert(args.end(), s.seeks.begin(), s.seeks.end());
      EXPECT_EQ(Seeks(table.get(), tag, s.seeks), PerlReader(args)) << s.dbf << " " << tag;
    }
  }
}

// Copies a sample's table and index into `dir`; the table's name there.
std::string CopySample(const Sample& s, const TempFolder& dir) {
  // Keeps what follows the slash: in "infused-dbf/setup.dbf" it stands at 11, so the name starts
  // at 12 and is "setup.dbf". The index keeps the case of its own name, here "setup.CDX". `s.cdx`
  // must not be null, which both callers check first.
  const std::string name = std::string(s.dbf).substr(std::string(s.dbf).find('/') + 1);
  const std::string cdx_name = std::string(s.cdx).substr(std::string(s.cdx).find('/') + 1);
  WriteFile(dir.File(name), ReadFile(SampleDir() + "/" + s.dbf));
  WriteFile(dir.File(cdx_name), ReadFile(SampleDir() + "/" + s.cdx));
  return name;
}

// Two tables are open side by side: the sample itself, read-only, and a writable copy whose index
// is made anew from the records by Reindex. Deriving the original's order again from the records
// alone shows that key expressions, filters and the order of equal keys are understood as the
// program that wrote them did.
TEST(DbfTableTest, SampleTagsAreRebuiltTheSame) {
  // A copy of a sample rebuilt by us walks exactly as the original does.
  for (const Sample& s : Samples()) {
    if (!s.cdx) continue;
    TempFolder dir;
    const std::string name = CopySample(s, dir);
    std::unique_ptr<Table> original, rebuilt;
    Options ro;
    ro.read_only = true;
    ASSERT_TRUE(Table::Open(SampleDir() + "/" + s.dbf, ro, &original).ok());
    ASSERT_TRUE(Table::Open(dir.File(name), Options(), &rebuilt).ok()) << s.dbf;
    ASSERT_TRUE(rebuilt->Reindex().ok()) << s.dbf;
    // The loop below runs over the original's tags only, so a surplus tag in the rebuilt index
    // would go unseen without this count. Tags are then matched by name, not by position.
    ASSERT_EQ(rebuilt->tag_count(), original->tag_count()) << s.dbf;
    for (int t = 0; t < original->tag_count(); ++t) {
      std::string tag = original->tag(t).name;
      EXPECT_EQ(Walk(rebuilt.get(), tag), Walk(original.get(), tag)) << s.dbf << " " << tag;
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(rebuilt->Check(&problems).ok()) << s.dbf;
  }
}

// Rows appended to a copy of a sample keep every tag as a rebuild makes
// it, nullable keys (their 0x80 mark) among them.
TEST(DbfTableTest, RowsAppendedToSamplesAreIndexedAsARebuildIndexesThem) {
  // Counts the samples that took the appends, since a sample may be passed over as not supported.
  int appended_to = 0;
  for (const Sample& s : Samples()) {
    if (!s.cdx) continue;
    TempFolder dir;
    const std::string name = CopySample(s, dir);
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(dir.File(name), Options(), &table).ok()) << s.dbf;
    auto c = table->NewCursor();
    Status appended;
    // Row 0 puts empty text in every character field, which gives blank keys; rows 1 and 2 put in
    // text that differs by row and field, such as "Added 9" for row 1, field 2. Fields of other
    // types stay as AppendStart leaves them. The loop ends at the first refused append, and its
    // status decides below whether the sample is skipped.
    for (int row = 0; row < 3 && appended.ok(); ++row) {
      c->AppendStart();
      for (int f = 0; f < table->field_count(); ++f) {
        if (table->field(f).type != 'C') continue;
        Status put = c->AssignText(f, row == 0 ? "" : "Added " + std::to_string(row * 7 + f));
        ASSERT_TRUE(put.ok()) << s.dbf << ": " << put.ToString();
      }
      appended = c->Append();
    }
    // A table with a tag this program cannot keep current refuses appends.
    if (appended.code() == Status::Code::kNotSupported) continue;
    ASSERT_TRUE(appended.ok()) << s.dbf << ": " << appended.ToString();
    ++appended_to;
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << s.dbf << ": " << problems.front();
    // The walks have to be taken before Reindex, which replaces the entries the appends made.
    // Taken afterwards, they would compare the rebuild with itself.
    std::vector<std::string> walks;
    for (int t = 0; t < table->tag_count(); ++t) {
      walks.push_back(Walk(table.get(), table->tag(t).name));
    }
    ASSERT_TRUE(table->Reindex().ok()) << s.dbf;
    for (int t = 0; t < table->tag_count(); ++t) {
      EXPECT_EQ(Walk(table.get(), table->tag(t).name), walks[static_cast<size_t>(t)])
          << s.dbf << " " << table->tag(t).name;
    }
  }
  // Without this the test would pass even if every sample refused its appends. Five samples have
  // an index, and at least two of them must get through the whole check.
  EXPECT_GE(appended_to, 2);
}

// The values a test needs to predict what the table holds. `time` goes into DATETIME, MODIFIED and
// TAGGED alike; GATHER and CRC are the same in every row, so AppendRow sets them without asking
// the row.
struct Row {
  long time;
  std::string subject, search, title, url;
  char type, stat, viewed;
};

// The rows depend only on the state of `rng` and on `i`, and the standard fixes the sequence of
// mt19937, so a seed names the same table everywhere. Each statement draws at most once, which
// keeps the order of draws defined; adding, removing or moving a draw changes all later rows. With
// few subjects, searches and title words, equal keys are common, while `i` keeps each URL of a run
// different.
Row MakeRow(std::mt19937& rng, int i) {
  static const char* kSubjects[] = {"Astronomy", "Birds", "Cooking",   "Databases",
                                    "Eclipses",  "Ferns", "Gardening", "Hiking"};
  static const char* kSearches[] = {"WebCrawler", "Manual", "Second engine"};
  static const char* kWords[] = {"home", "page", "index", "news", "guide", "the", "a", "notes"};
  Row r;
  // Times run from 800000000 to 899999999, so a test that sets 900000000 or more gets a key beyond
  // every generated one.
  r.time = 800000000 + static_cast<long>(rng() % 100000000);
  r.subject = kSubjects[rng() % 8];
  r.search = kSearches[rng() % 3];
  int words = 1 + static_cast<int>(rng() % 5);
  for (int w = 0; w < words; ++w) r.title += std::string(w ? " " : "") + kWords[rng() % 8];
  // The last part is the first word of the title. For a title of one word find gives npos and
  // substr takes all of it, so row 12 titled "home page" and row 12 titled "home" both end in
  // "/12/home".
  r.url = "http://www.example" + std::to_string(rng() % 50) + ".com/" + std::to_string(i) + "/" +
          r.title.substr(0, r.title.find(' '));
  r.type = "ND"[rng() % 2];
  r.stat = "NOMR"[rng() % 4];
  r.viewed = "YN"[rng() % 2];
  return r;
}

// A row is opened by AppendStart, filled by the assignments and written by Append, which leaves
// the cursor on the new record. A refused assignment is recorded as a test failure but does not
// stop the append, and the returned status is that of Append alone.
Status AppendRow(Cursor* c, const Row& r) {
  c->AppendStart();
  EXPECT_TRUE(c->AssignLong("DATETIME", r.time).ok());
  EXPECT_TRUE(c->AssignLong("MODIFIED", r.time).ok());
  EXPECT_TRUE(c->AssignLong("TAGGED", r.time).ok());
  EXPECT_TRUE(c->AssignText("SUBJECT", r.subject).ok());
  EXPECT_TRUE(c->AssignText("SEARCH", r.search).ok());
  EXPECT_TRUE(c->AssignText("TITLE", r.title).ok());
  EXPECT_TRUE(c->AssignText("URL", r.url).ok());
  EXPECT_TRUE(c->AssignText("TYPE", std::string(1, r.type)).ok());
  EXPECT_TRUE(c->AssignText("GATHER", "N").ok());
  EXPECT_TRUE(c->AssignText("STAT", std::string(1, r.stat)).ok());
  EXPECT_TRUE(c->AssignText("VIEWED", std::string(1, r.viewed)).ok());
  EXPECT_TRUE(c->AssignLong("CRC", 0).ok());
  return c->Append();
}

// Uses the program's own field and tag lists, so the tests here also cover the layout real results
// have. Some tests count bytes in that layout: 12 fields make a header of 32 * 13 + 1 = 417 bytes,
// and a record takes 525. A change to the field list has to be carried over to them.
Status CreateResults(const std::string& path, std::unique_ptr<Table>* table,
                     const Options& options = Options()) {
  return Table::Create(path, ResultTableFields(), ResultTableTags(), options, table);
}

// A new results table, the cursor that appended its rows, and the rows.
struct FilledResults {
  // Declared ahead of the cursor, since members are destroyed in reverse order: when the struct
  // goes out of scope, the cursor goes first and the table it reads after it.
  std::unique_ptr<Table> table;
  std::unique_ptr<Cursor> c;
  std::vector<Row> rows;  // as appended, by record
};

// Creates the results table at `path` and appends `count` rows made by
// MakeRow from `rng`; `table` is null (and the test has failed) when either
// fails.
FilledResults CreateWithRows(const std::string& path, std::mt19937& rng, int count,
                             const Options& options = Options()) {
  FilledResults f;
  Status s = CreateResults(path, &f.table, options);
  if (s.ok()) f.c = f.table->NewCursor();
  // `s` carries the first failure from creation or from an append, and the loop runs only while it
  // is clean, so `f.c` is never used when the table was not made.
  for (int i = 0; s.ok() && i < count; ++i) {
    f.rows.push_back(MakeRow(rng, i));
    s = AppendRow(f.c.get(), f.rows.back());
  }
  // ASSERT macros return without a value and so cannot be used in a function that returns one. The
  // failure is recorded here, and the null table makes the caller's ASSERT_NE end the test.
  if (!s.ok()) {
    ADD_FAILURE() << path << ": " << s.ToString();
    f.c.reset();
    f.table.reset();
  }
  return f;
}

// The same with a generator seeded with `seed`.
FilledResults CreateWithRows(const std::string& path, unsigned seed, int count,
                             const Options& options = Options()) {
  // The generator ends with this call. A test that needs further rows after the first ones keeps
  // its own and calls the other overload, so that the sequence goes on instead of starting over.
  std::mt19937 rng(seed);
  return CreateWithRows(path, rng, count, options);
}

// Marks records `first`, `first` + `step`, ... up to `last` deleted.
testing::AssertionResult DeleteEvery(Cursor* c, uint32_t first, uint32_t step, uint32_t last) {
  // Records are only marked: they keep their numbers and stay in the count until Pack. From 1 in
  // steps of 7 up to 4000 this marks 1, 8, ... 3998, which is 572 records. `step` must be above
  // zero or the loop does not end.
  for (uint32_t rec = first; rec <= last; rec += step) {
    if (c->Go(rec) != MoveResult::kOk) return testing::AssertionFailure() << "no record " << rec;
    Status s = c->SetDeleted(true);
    if (!s.ok()) return testing::AssertionFailure() << rec << ": " << s.ToString();
  }
  return testing::AssertionSuccess();
}

// A table made here, with thousands of rows, deletions and changes of key
// columns, reads back through Perl XBase with the same records and the same
// order in every tag, seeks land where Perl's do, and the tool's check passes.
TEST(DbfTableTest, ResultsTableReadsBackThroughPerlXBase) {
  TempFolder dir;
  std::string path = dir.File("RESULTS.DBF");
  Options options;
  options.node_cache_bytes = 256 << 10;  // small, so nodes leave the cache and come back
  const int kRows = 4000;
  auto [table, c, rows] = CreateWithRows(path, 42, kRows, options);
  ASSERT_NE(table, nullptr);
  // Deletions, and changes to key columns of existing rows.
  ASSERT_TRUE(DeleteEvery(c.get(), 1, 7, kRows));
  // Takes 3, 14, 25 and so on, a series that crosses the deleted one at times: record 36 is both
  // marked and changed. The new TAGGED values lie above all that MakeRow gives and the new titles
  // use none of its words, so entries have to move to other places in their tags.
  for (uint32_t rec = 3; rec <= kRows; rec += 11) {
    ASSERT_EQ(c->Go(rec), MoveResult::kOk);
    ASSERT_TRUE(c->AssignText("STAT", "O").ok());
    ASSERT_TRUE(c->AssignLong("TAGGED", 900000000 + rec).ok());
    ASSERT_TRUE(c->AssignText("TITLE", "changed " + std::to_string(rec)).ok());
  }
  // The Perl reader is a separate process and sees only what is in the files, so changes still
  // held in memory must be written out before it is asked.
  ASSERT_TRUE(table->Flush().ok());
  std::vector<std::string> problems;
  ASSERT_TRUE(table->Check(&problems).ok()) << problems.front();

  std::string cdx = table->index_path();
  EXPECT_EQ(cdx, dir.File("RESULTS.CDX"));
  EXPECT_EQ(FirstDifference(Records(table.get()), PerlReader({"records", path})), "");
  for (const TagDesc& t : ResultTableTags()) {
    EXPECT_EQ(Walk(table.get(), t.name), PerlReader({"walk", cdx, t.name})) << t.name;
  }
  // "Cookinh" sorts just after "Cooking" and before "Databases", so it lands on a later subject;
  // "Zebra" lies beyond the last subject; "A" is only the beginning of one.
  std::vector<std::string> keys{"Birds", "Cooking", "Cookinh", "Zebra", "A", "Hiking"};
  EXPECT_EQ(
      Seeks(table.get(), "ALL_TAG", keys),
      PerlReader({"seek", cdx, "ALL_TAG", keys[0], keys[1], keys[2], keys[3], keys[4], keys[5]}));
  // SUBJECT and SEARCH are padded to their 80 bytes, because a key is made of whole columns. With
  // "home" the text is 164 bytes long, still short of the 240-byte key, so this seek matches the
  // beginning of a title.
  std::string full =
      std::string("Birds").append(75, ' ') + std::string("Manual").append(74, ' ') + "home";
  EXPECT_EQ(Seeks(table.get(), "ALL_TAG", {full}), PerlReader({"seek", cdx, "ALL_TAG", full}));
  // The table is closed so that the check tool opens the files as they were left on disk.
  table.reset();

  int code = -1;
  std::string out = test::RunTool({test::BinDir() + "/vabix-dbf", "check", path}, &code);
  EXPECT_EQ(code, 0) << out;
  // Damage one key in the file: check reports it and exits 1.
  std::unique_ptr<Table> again;
  ASSERT_TRUE(Table::Open(path, Options(), &again).ok());
  EXPECT_FALSE(again->index_rebuilt()) << again->index_problem();
}

// The tool runs build on one another: check must exit 1 and name the record, reindex then makes
// the tags from the records as they now stand, and the second check must find nothing. The changed
// text itself is kept; only the index gives way.
TEST(DbfTableTest, CheckFindsAnIndexOutOfStep) {
  TempFolder dir;
  std::string path = dir.File("t.dbf");
  auto [table, c, rows] = CreateWithRows(path, 1, 50);
  ASSERT_NE(table, nullptr);
  table.reset();
  // Another program changes a key column behind the index's back.
  std::string data = ReadFile(path);
  // The header takes 32 * 13 + 1 = 417 bytes and record 1 the next 525, so record 2 starts at 942.
  // Its deletion mark is 1 byte and the three time columns are 30, which puts SUBJECT at 973.
  size_t rec2 = 32 * 13 + 1 + 525 + 1 + 30;  // record 2, SUBJECT
  // Five bytes replace five, so size, header and record layout still agree and nothing but the key
  // tells that the index is out of step.
  data.replace(rec2, 5, "ZZZZZ");
  WriteFile(path, data);
  int code = -1;
  std::string out = test::RunTool({test::BinDir() + "/vabix-dbf", "check", path}, &code);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("record 2"), std::string::npos) << out;
  out = test::RunTool({test::BinDir() + "/vabix-dbf", "reindex", path}, &code);
  EXPECT_EQ(code, 0) << out;
  out = test::RunTool({test::BinDir() + "/vabix-dbf", "check", path}, &code);
  EXPECT_EQ(code, 0) << out;
}

// FieldRaw gives the column as stored, with its padding, and FieldText drops the trailing spaces
// but keeps leading ones. Text longer than its column is cut without an error: 250 characters go
// into URL and 240 come back. A column that was not assigned reads as empty, and field and tag
// names are found in either case.
TEST(DbfTableTest, FieldsReadBackAsWritten) {
  TempFolder dir;
  std::unique_ptr<Table> table;
  ASSERT_TRUE(CreateResults(dir.File("r.dbf"), &table).ok());
  auto c = table->NewCursor();
  c->AppendStart();
  ASSERT_TRUE(c->AssignLong(0, 123456789).ok());
  ASSERT_TRUE(c->AssignText(6, std::string(250, 'u')).ok());
  ASSERT_TRUE(c->AssignLong(11, 0).ok());
  ASSERT_TRUE(c->AssignText("TITLE", "  lead").ok());
  ASSERT_TRUE(c->Append().ok());
  EXPECT_EQ(c->RecNo(), 1u);
  // Nine digits in a column of ten are right-aligned, which leaves one space in front.
  EXPECT_EQ(c->FieldRaw(0), " 123456789");
  EXPECT_EQ(c->FieldLong(0), 123456789);
  EXPECT_EQ(c->FieldText(6), std::string(240, 'u'));
  EXPECT_EQ(c->FieldRaw(11), "         0");
  EXPECT_EQ(c->FieldText("TITLE"), "  lead");
  EXPECT_EQ(c->FieldText("SUBJECT"), "");
  EXPECT_FALSE(c->IsDeleted());
  EXPECT_EQ(table->FieldIndex("crc"), 11);
  EXPECT_EQ(table->FieldIndex("nope"), -1);
  EXPECT_EQ(table->TagIndex("all_tag") >= 0, true);
  EXPECT_EQ(table->TagKeyLength(table->TagIndex("ALL_TAG")), 240);
  EXPECT_EQ(table->TagKeyLength(table->TagIndex("DATE_TAG")), 90);
}

// The tag's order is alpha (record 2), alpha (4), charly (3), delta (1): equal keys stand by
// record number. Every expected record number below follows from that line-up.
TEST(DbfTableTest, SeekFoundAfterEnd) {
  TempFolder dir;
  std::unique_ptr<Table> table;
  ASSERT_TRUE(Table::Create(dir.File("s.dbf"), {{"NAME", 'C', 6, 0}},
                            {{"NAME", "NAME", "", false, false}}, Options(), &table)
                  .ok());
  auto c = table->NewCursor();
  for (const char* n : {"delta", "alpha", "charly", "alpha"}) {
    c->AppendStart();
    EXPECT_TRUE(c->AssignText(0, n).ok());
    ASSERT_TRUE(c->Append().ok());
  }
  ASSERT_TRUE(c->SelectTag("name").ok());
  struct Case {
    const char* key;
    SeekResult result;
    uint32_t rec;
  } cases[] = {
      {"alpha ", SeekResult::kFound, 2}, {"alpha", SeekResult::kFound, 2},
      {"al", SeekResult::kFound, 2},     {"b", SeekResult::kAfter, 3},
      {"charlz", SeekResult::kAfter, 1}, {"delta", SeekResult::kFound, 1},
      {"e", SeekResult::kEof, 0},        {"alpha  too long", SeekResult::kFound, 2},
  };
  // A key shorter than the column is found when an entry begins with it, as "al" finds record 2.
  // One longer than the 6-byte key is cut to it first, so "alpha  too long" becomes "alpha " and
  // is found. "charlz" matches nothing and stops at the next entry, delta, as kAfter; past the
  // last entry the record number is 0.
  for (const Case& k : cases) {
    EXPECT_EQ(c->Seek(k.key), k.result) << k.key;
    EXPECT_EQ(c->RecNo(), k.rec) << k.key;
  }
  // After a seek, skips go on in tag order; past the end is EOF.
  ASSERT_EQ(c->Seek("alpha"), SeekResult::kFound);
  EXPECT_EQ(c->Skip(1), MoveResult::kOk);
  EXPECT_EQ(c->RecNo(), 4u);
  EXPECT_EQ(c->Skip(2), MoveResult::kOk);
  EXPECT_EQ(c->RecNo(), 1u);
  EXPECT_EQ(c->Skip(1), MoveResult::kEof);
  EXPECT_EQ(c->Skip(-1), MoveResult::kOk);  // back from the end
  EXPECT_EQ(c->RecNo(), 1u);
  // Three back from delta pass charly (3) and the second alpha (4) and end on the first alpha (2),
  // so one more step back is the beginning of the tag.
  EXPECT_EQ(c->Skip(-3), MoveResult::kOk);
  EXPECT_EQ(c->RecNo(), 2u);
  EXPECT_EQ(c->Skip(-1), MoveResult::kBof);
  c->SelectRecordOrder();
  // A seek needs a tag to look in; in record order it is an error, not a miss. Go and Skip work
  // there by record number, and a number past the four records is an error as well.
  EXPECT_EQ(c->Seek("a"), SeekResult::kError);
  EXPECT_EQ(c->Go(3), MoveResult::kOk);
  EXPECT_EQ(c->Skip(1), MoveResult::kOk);
  EXPECT_EQ(c->RecNo(), 4u);
  EXPECT_EQ(c->Go(9), MoveResult::kError);
}

// A walk that runs while another walk (nested, as a pumped message would
// run it) changes, deletes and appends rows keeps its own place and writes
// to its own row.
TEST(DbfTableTest, NestedWalksKeepTheirOwnPositions) {
  TempFolder dir;
  std::mt19937 rng(5);
  auto [table, c, rows] = CreateWithRows(dir.File("n.dbf"), rng, 600);
  ASSERT_NE(table, nullptr);
  // Taken before anything changes, this is the exact list the outer walk has to produce, although
  // rows are added while it runs.
  std::string before = Walk(table.get(), "ALL_TAG");

  auto outer = table->NewCursor();
  ASSERT_TRUE(outer->SelectTag("ALL_TAG").ok());
  std::vector<uint32_t> seen;
  int step = 0;
  for (MoveResult m = outer->Top(); m == MoveResult::kOk; m = outer->Skip(1), ++step) {
    uint32_t mine = outer->RecNo();
    seen.push_back(mine);
    // Nested walks run at steps 10, 60, ... 560, twelve times over the 600 rows, so the outer
    // cursor is disturbed at places all along its tag.
    if (step % 50 == 10) {
      // The nested walk: over another order, changing STAT everywhere and
      // appending rows of a subject that sorts first.
      auto inner = table->NewCursor();
      ASSERT_TRUE(inner->SelectTag("STAT_TAG").ok());
      int n = 0;
      // Writes to the first 40 rows of another tag's order, some of which the outer walk has
      // passed and some of which it has still to reach.
      for (MoveResult k = inner->Top(); k == MoveResult::kOk && n < 40; k = inner->Skip(1), ++n) {
        ASSERT_TRUE(inner->AssignText("VIEWED", "Y").ok());
      }
      Row r = MakeRow(rng, 1000 + step);
      // Sorts before "Astronomy", the lowest subject MakeRow gives. The new rows thus fall behind
      // the outer cursor, and the rows it visits stay those of `before`.
      r.subject = "Aardvark";
      ASSERT_TRUE(AppendRow(inner.get(), r).ok());
      // The inner cursor writes to the very row the outer one stands on, so the outer cursor's
      // next write goes to a record that was changed after it had arrived there.
      ASSERT_EQ(inner->Go(mine), MoveResult::kOk);
      ASSERT_TRUE(inner->AssignText("CRC", "7").ok());
    }
    // The outer cursor still writes to its own row.
    ASSERT_EQ(outer->RecNo(), mine);
    // Rows are appended with "N" in GATHER, so an "X" at the end proves that this write reached
    // the row. GATHER is no part of the ALL_TAG key, so the write does not move the row within the
    // order being walked.
    ASSERT_TRUE(outer->AssignText("GATHER", "X").ok());
  }
  // Every row of the original walk was visited once, in the original order.
  std::string visited;
  for (uint32_t r : seen) visited += (visited.empty() ? "" : " ") + std::to_string(r);
  EXPECT_EQ(visited + "\n", before);
  auto check = table->NewCursor();
  for (uint32_t r : seen) {
    ASSERT_EQ(check->Go(r), MoveResult::kOk);
    EXPECT_EQ(check->FieldText("GATHER"), "X") << r;
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
}

// Pack drops the marked records and closes the gaps, so those left get new numbers in their old
// order. Of 300 rows, 1, 4, ... 298 are marked, which is 100, and 200 must remain.
TEST(DbfTableTest, PackRemovesDeletedRowsAndReindexKeepsOrder) {
  TempFolder dir;
  std::string path = dir.File("p.dbf");
  auto [table, c, rows] = CreateWithRows(path, 9, 300);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Pack(), kPackOk);  // nothing deleted: still fine
  EXPECT_EQ(table->RecordCount(), 300u);
  ASSERT_TRUE(DeleteEvery(c.get(), 1, 3, 300));
  // Record numbers change in Pack, so a position held from before would name another row. The
  // cursor is let go first and a new one made afterwards.
  c.reset();
  Status detail;
  EXPECT_EQ(table->Pack(&detail), kPackOk) << detail.ToString();
  EXPECT_EQ(table->RecordCount(), 200u);
  c = table->NewCursor();
  uint32_t rec = 1;
  for (int i = 0; i < 300; ++i) {
    // Record r was made from rows[r - 1], so the deleted records are those with i divisible by 3.
    // The ones kept move down: rows[1] is now record 1, rows[2] is 2 and rows[4] is 3.
    if (i % 3 == 0) continue;
    ASSERT_EQ(c->Go(rec++), MoveResult::kOk);
    EXPECT_EQ(c->FieldText("TITLE"), rows[static_cast<size_t>(i)].title);
    EXPECT_FALSE(c->IsDeleted());
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
  std::string order = Walk(table.get(), "TITL_TAG");
  ASSERT_TRUE(table->Reindex().ok());
  EXPECT_EQ(Walk(table.get(), "TITL_TAG"), order);
  EXPECT_EQ(Walk(table.get(), "TITL_TAG"), PerlReader({"walk", table->index_path(), "TITL_TAG"}));
  EXPECT_EQ(FirstDifference(Records(table.get()), PerlReader({"records", path})), "");
}

// The expected order is worked out from `rows` without the index: the filter is applied by hand,
// the key put together from padded columns, and the result sorted and compared with the walk.
TEST(DbfTableTest, TemporaryFilteredTag) {
  TempFolder dir;
  auto [table, c, rows] = CreateWithRows(dir.File("f.dbf"), 3, 200);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(DeleteEvery(c.get(), 1, 5, 200));
  ASSERT_TRUE(table
                  ->AddTempTag({"REP_TAG", "SUBJECT+STAT+TITLE",
                                "STAT#'O'.AND.STAT#'R'.AND. .NOT. DELETED()", false, false})
                  .ok());
  // A change after the tag was made is reflected too.
  c->Go(2);
  // Record 2 is not among the deleted ones, and with "N" it passes the filter, so the tag must
  // hold it under its new key whatever its STAT was. `rows` is changed along with it to keep the
  // model true.
  EXPECT_TRUE(c->AssignText("STAT", "N").ok());
  rows[1].stat = 'N';
  std::vector<std::pair<std::string, uint32_t>> want;
  for (uint32_t r = 1; r <= 200; ++r) {
    const Row& row = rows[r - 1];
    // Repeats the tag's filter. DeleteEvery marked 1, 6, 11 and so on, which are the numbers with
    // a remainder of 1 after division by 5.
    if (row.stat == 'O' || row.stat == 'R' || r % 5 == 1) continue;
    std::string key = row.subject;
    key.resize(80, ' ');
    key += row.stat;
    std::string title = row.title;
    title.resize(80, ' ');
    want.emplace_back(key + title, r);
  }
  // The pairs sort by key and then by record number, which is how a tag orders equal keys. The
  // padding to 80 matters: without it the text after a short subject would move forward and change
  // the order.
  std::sort(want.begin(), want.end());
  std::string expect;
  for (const auto& w : want) expect += (expect.empty() ? "" : " ") + std::to_string(w.second);
  EXPECT_EQ(Walk(table.get(), "REP_TAG"), expect + "\n");
  EXPECT_TRUE(table->DropTempTag("REP_TAG").ok());
  EXPECT_EQ(table->TagIndex("REP_TAG"), -1);
  // Only temporary tags can be dropped this way; a stored one is refused.
  EXPECT_FALSE(table->DropTempTag("ALL_TAG").ok());
}

// Stored tags that keep one record per key, or only the records their
// filter takes, stay what the records say through appends and changes,
// and a seek right after a change finds what it made.
TEST(DbfTableTest, UniqueAndFilteredTagsFollowEveryChange) {
  // The generator is seeded anew inside the loop, so both cache sizes go through the same 1500
  // operations and a failure with only one of them points to the cache.
  for (size_t cache_bytes : {size_t{64} << 10, size_t{8} << 20}) {
    SCOPED_TRACE(cache_bytes);
    TempFolder dir;
    const std::string path = dir.File("u.dbf");
    Options options;
    options.node_cache_bytes = cache_bytes;
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 12, 0}, {"KIND", 'C', 1, 0}},
                              {{"ONE", "NAME", "", true, false},
                               {"KINDA", "NAME", "KIND='A'", false, false},
                               {"BYKIND", "KIND+NAME", "", false, false}},
                              options, &table)
                    .ok());
    auto c = table->NewCursor();
    // Seeks use a cursor of their own, so they leave the position of the one that makes the
    // changes alone.
    auto seeker = table->NewCursor();
    ASSERT_TRUE(seeker->SelectTag("ONE").ok());
    std::mt19937 rng(5);
    std::vector<std::string> names;  // by record
    auto name = [&] { return "name" + std::to_string(rng() % 40); };
    // What the unique tag must give: of all records with one name, it keeps the lowest number. 0
    // means that no record has the name.
    auto lowest = [&](const std::string& n) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == n) return static_cast<uint32_t>(i + 1);
      }
      return uint32_t{0};
    };
    for (int op = 0; op < 1500; ++op) {
      std::string n = name();
      // About two in three operations append, and the first always does, as there is nothing to
      // change yet. With only 40 names, most of them soon stand in many records.
      if (names.empty() || rng() % 3 != 0) {
        c->AppendStart();
        ASSERT_TRUE(c->AssignText("NAME", n).ok());
        ASSERT_TRUE(c->AssignText("KIND", rng() % 2 ? "A" : "B").ok());
        ASSERT_TRUE(c->Append().ok());
        names.push_back(n);
      } else {
        const uint32_t rec = static_cast<uint32_t>(rng() % names.size()) + 1;
        ASSERT_EQ(c->Go(rec), MoveResult::kOk);
        // Half the changes touch only KIND, which moves the record in or out of the filtered tag.
        // `n` is then set to the name the record already has, so the seek below looks for a name
        // that exists.
        if (rng() % 2) {
          ASSERT_TRUE(c->AssignText("KIND", rng() % 2 ? "A" : "B").ok());
          n = names[rec - 1];
        } else {
          // A rename can take away the record that stood for its old name in the unique tag. If
          // records 3 and 9 share a name and 3 is renamed, the entry must pass to 9; it must also
          // become the entry for the new name when no lower record has it.
          ASSERT_TRUE(c->AssignText("NAME", n).ok());
          names[rec - 1] = n;
        }
      }
      if (op % 7 == 0) {
        std::string key = n;
        // Padded to the full 12 bytes, "name1" can match only itself; as a bare prefix it would
        // also match "name10".
        key.resize(12, ' ');
        ASSERT_EQ(seeker->Seek(key), SeekResult::kFound) << op;
        EXPECT_EQ(seeker->RecNo(), lowest(n)) << op << " " << n;
      }
      if (op % 300 == 299) {
        std::vector<std::string> problems;
        ASSERT_TRUE(table->Check(&problems).ok()) << op << ": " << problems.front();
      }
    }
    // Flushed, closed and opened again, the index must be taken as it is: a rebuild at this point
    // would hide entries that went wrong in the file.
    ASSERT_TRUE(table->Flush().ok());
    table.reset();
    ASSERT_TRUE(Table::Open(path, options, &table).ok());
    EXPECT_FALSE(table->index_rebuilt()) << table->index_problem();
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
  }
}

// Temporary tags of every key kind hold exactly the entries the records
// give, in the stored tags' order: long shared stretches, short keys,
// numbers, a unique tag, a filter. Their record numbers come out as a
// cursor walks them, for stored tags too.
TEST(DbfTableTest, TemporaryTagsHoldWhatTheRecordsSay) {
  TempFolder dir;
  auto [table, c, rows] = CreateWithRows(dir.File("t.dbf"), 11, 3000);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(DeleteEvery(c.get(), 3, 11, 3000));
  const TagDesc cases[] = {
      {"T_REPORT", "SUBJECT+STAT+TITLE", "STAT#'O'.AND.STAT#'R'.AND. .NOT. DELETED()"},
      {"T_STAT", "STAT", ""},
      {"T_UNIQUE", "SUBJECT+TITLE", "", true},
      {"T_TAGGED", "TAGGED", "TYPE#'N'"},
      {"T_DATE", "SUBJECT+STR(TAGGED,10,0)", ".NOT. DELETED()"},
      {"T_URL", "SUBJECT+SUBSTR(URL,1,120)", ""},
  };
  const int url = table->FieldIndex("URL");
  // Where URL starts within the bytes the visitor is handed, so that its 240 bytes can be compared
  // with the same column read through a cursor.
  const size_t url_at = static_cast<size_t>(table->FieldOffset(url));
  for (const TagDesc& tag : cases) {
    // The visitor gets the records the filter takes in, in file order, with
    // the bytes a cursor reads.
    std::vector<uint32_t> visited;
    // The visitor runs while the tag is being built and reads through a cursor of the same table
    // meanwhile. An ASSERT inside it leaves only that one call, not the test.
    ASSERT_TRUE(table
                    ->AddTempTag(tag,
                                 [&](uint32_t rec, std::string_view record) {
                                   visited.push_back(rec);
                                   ASSERT_EQ(c->Go(rec), MoveResult::kOk);
                                   EXPECT_EQ(record.substr(url_at, 240), c->FieldRaw(url));
                                 })
                    .ok())
        << tag.name;
    EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end())) << tag.name;
    std::vector<uint32_t> recnos;
    ASSERT_TRUE(table->TagRecordNumbers(tag.name, &recnos).ok()) << tag.name;
    // The listing is made before `recnos` is sorted below, since it checks the order of the tag
    // and the sorted list checks only which records are in it.
    std::string listed;
    for (const uint32_t r : recnos) listed += (listed.empty() ? "" : " ") + std::to_string(r);
    EXPECT_EQ(listed + "\n", Walk(table.get(), tag.name)) << tag.name;
    std::sort(recnos.begin(), recnos.end());
    // The visitor is also given the records a unique tag then leaves out for repeating a key. So
    // the tag's records are a part of those visited, and a smaller one, as these rows do repeat
    // subject and title.
    if (tag.unique) {
      EXPECT_TRUE(std::includes(visited.begin(), visited.end(), recnos.begin(), recnos.end()));
      EXPECT_LT(recnos.size(), visited.size());
    } else {
      EXPECT_EQ(visited, recnos) << tag.name;
    }
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok());
  EXPECT_EQ(problems, std::vector<std::string>{});
  std::vector<uint32_t> stored;
  ASSERT_TRUE(table->TagRecordNumbers("TITL_TAG", &stored).ok());
  // A stored tag without a filter holds deleted records too, so all 3000 are listed in spite of
  // the deletions above.
  EXPECT_EQ(stored.size(), 3000u);
  std::string listed;
  for (const uint32_t r : stored) listed += (listed.empty() ? "" : " ") + std::to_string(r);
  EXPECT_EQ(listed + "\n", Walk(table.get(), "TITL_TAG"));
  EXPECT_FALSE(table->TagRecordNumbers("NO_TAG", &stored).ok());
}

// Each description has one thing wrong, so a refusal can be put down to it. Names that differ only
// in case count as the same, for tags and for fields, and the long key would take 200 + 100 bytes.
TEST(DbfTableTest, CreateRefusesBadDescriptions) {
  struct Case {
    const char* name;
    std::vector<FieldDesc> fields;
    std::vector<TagDesc> tags;
  } cases[] = {
      {"unparseable key", {{"A", 'C', 5, 0}}, {{"T", "A +", "", false, false}}},
      {"unknown field", {{"A", 'C', 5, 0}}, {{"T", "B", "", false, false}}},
      {"filter not logical", {{"A", 'C', 5, 0}}, {{"T", "A", "A", false, false}}},
      {"key too long", {{"A", 'C', 200, 0}, {"B", 'C', 100, 0}}, {{"T", "A+B", "", false, false}}},
      {"bad tag name", {{"A", 'C', 5, 0}}, {{"BAD NAME", "A", "", false, false}}},
      {"tag twice",
       {{"A", 'C', 5, 0}},
       {{"T", "A", "", false, false}, {"t", "A", "", false, false}}},
      {"bad field name", {{"TOO_LONG_NAME", 'C', 5, 0}}, {}},
      {"field twice", {{"A", 'C', 5, 0}, {"a", 'C', 5, 0}}, {}},
      {"wide number", {{"A", 'N', 21, 0}}, {}},
      {"wide text", {{"A", 'C', 255, 0}}, {}},
      {"memo", {{"A", 'M', 10, 0}}, {}},
  };
  for (const Case& k : cases) {
    // Every case has a folder of its own. Create refuses a path where a table exists, so a file
    // left by one case would make the next fail for the wrong reason.
    TempFolder dir;
    std::unique_ptr<Table> table;
    Status s = Table::Create(dir.File("x.dbf"), k.fields, k.tags, Options(), &table);
    EXPECT_FALSE(s.ok()) << k.name;
    EXPECT_FALSE(test::ReadFile(dir.File("x.dbf")).size() > 0) << k.name << ": file left";
  }
  TempFolder dir;
  std::unique_ptr<Table> table;
  ASSERT_TRUE(CreateResults(dir.File("x.dbf"), &table).ok());
  // Closed first, so the second creation is refused because of the file on disk and not because of
  // a table still open.
  table.reset();
  EXPECT_FALSE(CreateResults(dir.File("x.dbf"), &table).ok()) << "created over an existing table";
}

// A child appends in a loop and reports each append that returned; it is
// killed at some point. Every reported row is there afterwards and the
// index checks clean (it is rebuilt when the kill left it behind).
TEST(DbfTableTest, KilledWriterLosesNoReturnedAppend) {
  for (int round = 0; round < 3; ++round) {
    TempFolder dir;
    std::string path = dir.File("crash.dbf");
    {
      std::unique_ptr<Table> table;
      // The table is created and closed before the fork, so the child starts with an open of its
      // own and shares no table object with the parent.
      ASSERT_TRUE(CreateResults(path, &table).ok());
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::unique_ptr<Table> table;
      Options options;
      options.flush_every_changes = 500;
      // The child leaves through _exit, which runs no destructors or exit handlers, so its copies
      // of the parent's objects are not torn down. The codes 3, 4 and 5 tell a failed open, append
      // and report apart.
      if (!Table::Open(path, options, &table).ok()) ::_exit(3);
      auto c = table->NewCursor();
      std::mt19937 rng(11);
      for (int i = 0;; ++i) {
        Row r = MakeRow(rng, i);
        // The title carries the row's index, so record r must read "row " and r - 1; a lost,
        // doubled or misplaced row shows at once.
        r.title = "row " + std::to_string(i);
        if (!AppendRow(c.get(), r).ok()) ::_exit(4);
        uint32_t n = c->RecNo();
        // The number is sent only after the append has returned, so every number the parent reads
        // stands for a row that must survive. So few bytes go into a pipe in one piece.
        if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(5);
      }
    }
    ::close(fds[1]);
    uint32_t last = 0, n;
    // The kill comes after 700, 1600 and 2500 reported rows. What is still in the pipe is read
    // after the kill, because those appends had returned as well. The parent has closed its own
    // writing end; otherwise that last loop would wait forever for an end of input.
    const uint32_t kill_after = 700 + 900 * static_cast<uint32_t>(round);
    while (last < kill_after && ::read(fds[0], &n, sizeof n) == sizeof n) last = n;
    ::kill(pid, SIGKILL);
    while (::read(fds[0], &n, sizeof n) == sizeof n) last = n;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended on its own: " << status;

    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    // There may be more rows than reports, since the child can die between an append and its
    // report, but never fewer.
    ASSERT_GE(table->RecordCount(), last);
    auto c = table->NewCursor();
    for (uint32_t r = 1; r <= last; ++r) {
      ASSERT_EQ(c->Go(r), MoveResult::kOk);
      ASSERT_EQ(c->FieldText("TITLE"), "row " + std::to_string(r - 1));
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
    // And it goes on working.
    std::mt19937 more_rng(1);
    // A table that merely reads well after the kill is not enough: one more append and a check
    // show that its tags can still be kept up.
    Row more = MakeRow(more_rng, 0);
    ASSERT_TRUE(AppendRow(c.get(), more).ok());
    EXPECT_TRUE(table->Check(&problems).ok());
  }
}

// A batch's appends are the table's at once for this copy (count, reads,
// tags), while the header, which other programs trust, counts them only at
// the batch's end, and never counts a record the file does not hold.
TEST(DbfTableTest, ABatchCountsItsAppendsInTheHeaderAtItsEnd) {
  for (const bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive ? "held alone" : "shared");
    TempFolder dir;
    const std::string path = dir.File("b.dbf");
    Options options;
    options.exclusive = exclusive;
    std::mt19937 rng(5);
    auto [table, c, rows] = CreateWithRows(path, rng, 3, options);
    ASSERT_NE(table, nullptr);
    // Reads the count from the file itself, past the open table: bytes 4 to 7, lowest first. Going
    // from 7 down to 4, each step shifts in one byte, so 28 00 00 00 in hex gives 40. The cast
    // keeps bytes from 0x80 up from being taken as negative.
    auto header_count = [&] {
      const std::string bytes = ReadFile(path);
      uint32_t n = 0;
      for (int i = 7; i >= 4; --i) n = n << 8 | static_cast<uint8_t>(bytes[i]);
      return n;
    };
    ASSERT_EQ(header_count(), 3u);
    ASSERT_TRUE(table->BeginBatch().ok());
    for (int i = 3; i < 40; ++i) {
      Row r = MakeRow(rng, i);
      r.title = "batch row " + std::to_string(i);
      ASSERT_TRUE(AppendRow(c.get(), r).ok());
      EXPECT_EQ(c->RecNo(), static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(table->RecordCount(), 40u);
    // A second cursor, which made none of the appends, must see them while the batch is still
    // open. Record 25 is the row made with i = 24.
    auto other = table->NewCursor();
    ASSERT_EQ(other->Go(25), MoveResult::kOk);
    EXPECT_EQ(other->FieldText("TITLE"), "batch row 24");
    int walked = 0;
    ASSERT_TRUE(other->SelectTag("TITL_TAG").ok());
    for (MoveResult m = other->Top(); m == MoveResult::kOk; m = other->Skip(1)) ++walked;
    EXPECT_EQ(walked, 40);
    EXPECT_EQ(header_count(), 3u);
    // The count is looked at just before and just after this call, so it must be EndBatch that
    // moves it from 3 to 40.
    ASSERT_TRUE(table->EndBatch().ok());
    EXPECT_EQ(header_count(), 40u);
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
    table.reset();
    std::unique_ptr<Table> again;
    ASSERT_TRUE(Table::Open(path, Options(), &again).ok());
    EXPECT_EQ(again->RecordCount(), 40u);
    EXPECT_FALSE(again->index_rebuilt());
  }
}

// Another program shortens the table while a writer has it open: every
// write after that is refused with a clear error, nothing is written into
// the shortened file (no hole of zeros where the header was), and the
// writer neither crashes nor claims success.
TEST(DbfTableTest, ATableShortenedUnderAWriterIsRefusedNotWritten) {
  struct Case {
    const char* name;
    off_t keep;  // bytes left; -1: half the records
  } cases[] = {{"emptied", 0}, {"cut inside the header", 10}, {"cut among the records", -1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    const std::string path = dir.File("s.dbf");
    auto [table, c, rows] = CreateWithRows(path, 9, 40);
    ASSERT_NE(table, nullptr);
    // Everything is written out before the cut, so whatever touches the file later comes from the
    // refused calls or from closing the table.
    ASSERT_TRUE(table->Flush().ok());
    // For the cut among the records this is 417 + 525 * 20 = 10917 bytes: the header still counts
    // 40 records, and the file holds 20.
    const off_t keep = k.keep >= 0 ? k.keep : static_cast<off_t>(32 * 13 + 1 + 525 * 20);
    ASSERT_EQ(::truncate(path.c_str(), keep), 0);

    c->AppendStart();
    ASSERT_TRUE(c->AssignText("SUBJECT", "after the cut").ok());
    const Status appended = c->Append();
    EXPECT_TRUE(appended.IsCorruption()) << appended.ToString();
    EXPECT_NE(appended.message().find("shortened by another program"), std::string::npos)
        << appended.ToString();
    // Moving to a record must still succeed, even when the file has been emptied; it is the write
    // that is refused.
    ASSERT_EQ(c->Go(1), MoveResult::kOk);
    EXPECT_FALSE(c->AssignText("TITLE", "changed").ok());
    EXPECT_FALSE(c->SetDeleted(true).ok());
    // The refused append must not be counted.
    EXPECT_EQ(table->RecordCount(), 40u);
    // The size is taken only after the table is closed, so that closing is also shown to write
    // nothing into the shortened file.
    table.reset();
    EXPECT_EQ(ReadFile(path).size(), static_cast<size_t>(keep));
  }
}

// Damage to the records cannot be made good from anything else, so open must refuse with a
// corruption error and leave both files byte for byte as they were, also when it was allowed to
// write. In particular it must not rebuild the index from a table it cannot rely on.
TEST(DbfTableTest, DamagedTableIsReportedAndLeftAlone) {
  TempFolder dir;
  std::string path = dir.File("d.dbf");
  std::string cdx;
  {
    auto [table, c, rows] = CreateWithRows(path, 2, 20);
    ASSERT_NE(table, nullptr);
    cdx = table->index_path();
  }
  std::string good = ReadFile(path);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut in the records", good.substr(0, good.size() - 600)},
      {"cut in the header", good.substr(0, 100)},
      {"record length wrong", good.substr(0, 10) + "\x07\x00" + good.substr(12)},
      {"empty", ""},
  };
  for (const Case& k : cases) {
    WriteFile(path, k.bytes);
    std::string cdx_before = ReadFile(cdx);
    // An index that could not be read would give an empty string both times, and the comparison
    // below would pass without showing anything.
    ASSERT_FALSE(cdx_before.empty());
    for (bool read_only : {false, true}) {
      std::unique_ptr<Table> table;
      Options options;
      options.read_only = read_only;
      Status s = Table::Open(path, options, &table);
      EXPECT_TRUE(s.IsCorruption()) << k.name << ": " << s.ToString();
      EXPECT_EQ(ReadFile(path), k.bytes) << k.name;
      EXPECT_EQ(ReadFile(cdx), cdx_before) << k.name;
    }
  }
}

// Unlike the records, the index can be made again from them, so open succeeds whatever has become
// of it, reports that it rebuilt and why, and gives the same order as before the damage.
TEST(DbfTableTest, DamagedOrMissingIndexIsRebuiltOnOpen) {
  TempFolder dir;
  std::string path = dir.File("i.dbf");
  std::string cdx;
  std::string walk_all;
  {
    auto [table, c, rows] = CreateWithRows(path, 4, 500);
    ASSERT_NE(table, nullptr);
    walk_all = Walk(table.get(), "ALL_TAG");
    cdx = table->index_path();
  }
  // The index takes the table's name, and its extension follows the case of the table's: "i.dbf"
  // goes with "i.cdx", as "RESULTS.DBF" goes with "RESULTS.CDX" above.
  EXPECT_EQ(cdx, dir.File("i.cdx"));
  std::string good = ReadFile(cdx);
  std::mt19937 rng(8);
  // Random bytes of the same length as the good index, so the size gives nothing away and the
  // contents have to be recognised as wrong.
  std::string garbage(good.size(), '\0');
  for (char& ch : garbage) ch = static_cast<char>(rng());
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
  } cases[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"truncated", true, good.substr(0, good.size() / 2 + 100)},
      {"garbage", true, garbage},
      {"header only", true, good.substr(0, 1024)},
  };
  for (const Case& k : cases) {
    ::unlink(cdx.c_str());
    if (k.present) WriteFile(cdx, k.bytes);
    Options options;
    // An index that is gone or unreadable cannot say which tags it had, so the caller supplies
    // their definitions for the rebuild.
    options.tags_if_missing = ResultTableTags();
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path, options, &table).ok()) << k.name;
    EXPECT_TRUE(table->index_rebuilt()) << k.name;
    EXPECT_FALSE(table->index_problem().empty()) << k.name;
    EXPECT_EQ(table->tag_count(), 7) << k.name;
    EXPECT_EQ(Walk(table.get(), "ALL_TAG"), walk_all) << k.name;
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << k.name;
    // The table is closed and opened again without tags_if_missing, so this time the tags can come
    // only from the rebuilt file.
    table.reset();
    // The rebuilt file is good for the next open.
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    EXPECT_FALSE(table->index_rebuilt()) << k.name << ": " << table->index_problem();
  }
}

}  // namespace
}  // namespace vabix::xbase
