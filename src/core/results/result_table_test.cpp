/*
 * Checks a results table against real files in temporary folders: how its name is derived, what a
 * new table holds, and how opening treats damaged, foreign, locked or half-written files. Rows go
 * in through AddOrTouchResult and are looked up with FindResult, while scripted message boxes show
 * what the user would have been told. Where a file must stay untouched, its bytes are read back
 * after the open and compared with what was there before. Other copies of the program are played
 * by a second CResultTable or by a forked child that talks to the parent over pipes. Tests that
 * alter files on disk first close the table or work on copies.
 */
#include "core/results/result_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/results/result_ops.h"
#include "platform/files.h"
#include "support/app_fixture.h"
#include "support/results_test_util.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix {
namespace {

using test::FixedClock;
using test::MakeResult;
using test::ScriptedUi;

// The steps run in an order that matters: the extension goes first, then the blanks, then the cut.
// "My Web Search.NUT" becomes "My Web Search", then "MyWebSearch", then its first eight
// characters, "MyWebSea". Cutting before removing blanks would keep fewer letters. A dot that is
// not the last one stays in the name, so "a b.c.NUT" gives "ab.c".
TEST(ResultTableNameTest, ReducesTheDocumentName) {
  struct Case {
    const char* name;
    const char* dir;
    const char* document;
    const char* expected;
  } cases[] = {
      {"blanks go, eight kept", "/d/My.DIR", "/home/u/My Web Search.NUT", "/d/My.DIR/MyWebSea"},
      {"short name", "/d", "/x/ab.NUT", "/d/ab"},
      {"only the last dot cuts", "/d", "/x/a b.c.NUT", "/d/ab.c"},
      {"dots in folders do not count", "/d", "/x.y/doc", "/d/doc"},
      {"relative name", "/d", "Eight888Nine.NUT", "/d/Eight888"},
      {"trailing slash on the folder", "/d/", "/x/ab.NUT", "/d/ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResultTableName(c.dir, c.document), c.expected) << c.name;
  }
}

// Holds one table in its own folder. Members are destroyed in reverse order, so table_ goes before
// the ui_ and the folder_ it was opened with. Dbf() and Cdx() spell out the name that the document
// path in Open() reduces to; changing one means changing the other.
class ResultTableTest : public ::testing::Test {
 protected:
  std::string Dbf() const { return folder_.File("MyWebSea.DBF"); }
  std::string Cdx() const { return folder_.File("MyWebSea.CDX"); }
  // May be called several times in a test. The same ui_ is passed each time, so message boxes add
  // up across opens, and the box counts checked below include earlier ones.
  void Open() { table_.OpenResultTable(ui_, folder_.path(), "/docs/My Web Search.NUT"); }

  test::TempFolder folder_;
  ScriptedUi ui_;
  CResultTable table_;
  // Nine digits, so a ten-character number column shows the time with one leading blank.
  FixedClock clock_{123456789};
};

TEST_F(ResultTableTest, CreatesTheTableWithItsColumnsAndTags) {
  Open();
  ASSERT_TRUE(table_.is_open());
  EXPECT_TRUE(ui_.boxes().empty());
  EXPECT_EQ(table_.path(), folder_.File("MyWebSea"));
  EXPECT_TRUE(platform::FileExists(Dbf()));
  EXPECT_TRUE(platform::FileExists(Cdx()));

  xbase::Table& table = *table_.table();
  ASSERT_EQ(table.field_count(), kResultFieldCount);
  // Columns are compared by position, so a created file must keep them in the order of
  // kResultColumns, not merely contain them.
  for (int i = 0; i < kResultFieldCount; ++i) {
    EXPECT_EQ(table.field(i).name, kResultColumns[i].name);
    EXPECT_EQ(table.field(i).type, kResultColumns[i].type) << kResultColumns[i].name;
    EXPECT_EQ(table.field(i).width, kResultColumns[i].width) << kResultColumns[i].name;
    EXPECT_EQ(table.field(i).decimals, 0);
  }
  // Listed in ResultTag order. The first is kAllTagKeyLength, three columns of 80; the last three
  // tags have one-character keys.
  const int key_lengths[kResultTagCount] = {240, 160, 200, 90, 1, 1, 1};
  for (int i = 0; i < kResultTagCount; ++i) {
    // Tags are looked up by name, so the engine may number them differently from ResultTag without
    // failing here.
    const int index = table.TagIndex(kResultTags[i].name);
    ASSERT_GE(index, 0) << kResultTags[i].name;
    EXPECT_EQ(table.tag(index).key_expr, kResultTags[i].expression);
    // No tag has a filter or a uniqueness rule, so deleted rows and rows with equal keys are not
    // kept out of an index by its definition.
    EXPECT_TRUE(table.tag(index).for_expr.empty());
    EXPECT_FALSE(table.tag(index).unique);
    EXPECT_EQ(table.TagKeyLength(index), key_lengths[i]) << kResultTags[i].name;
  }

  // Opening again opens the same table and keeps its rows.
  EXPECT_TRUE(
      AddOrTouchResult(table_, MakeResult(clock_, "S", "Q", "T", "http://a/"), clock_).ok());
  table_.CloseResultTable();
  EXPECT_FALSE(table_.is_open());
  Open();
  ASSERT_TRUE(table_.is_open());
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_TRUE(ui_.boxes().empty());
}

// The table is still opened under the name "MyWebSea", although both files now have lower-case
// names. The record count shows that the old rows were found, and the last file check shows that
// no second table was created beside them. That check relies on a file system that tells upper
// from lower case.
TEST_F(ResultTableTest, TableNamedInAnotherCaseIsOpened) {
  Open();
  EXPECT_TRUE(AddOrTouchResult(table_, MakeResult(clock_, "S", "Q", "T", "u"), clock_).ok());
  table_.CloseResultTable();
  ASSERT_TRUE(platform::RenameFile(Dbf(), folder_.File("mywebsea.dbf")).ok());
  ASSERT_TRUE(platform::RenameFile(Cdx(), folder_.File("mywebsea.cdx")).ok());
  Open();
  ASSERT_TRUE(table_.is_open());
  EXPECT_EQ(table_.RecordCount(), 1);
  EXPECT_FALSE(platform::FileExists(Dbf()));
  EXPECT_TRUE(ui_.boxes().empty());
}

TEST_F(ResultTableTest, NewRowHoldsItsTimesLettersAndCrcBytes) {
  Open();
  EXPECT_TRUE(
      AddOrTouchResult(table_, MakeResult(clock_, "Subj", "Srch", "Title", "http://x/"), clock_)
          .ok());
  ResultCursor cursor = table_.NewCursor();
  ASSERT_TRUE(cursor.Go(1));
  // FieldRaw returns the stored bytes, so the right alignment shows: nine digits in ten places
  // leave one blank in front. FieldNumber reads the same bytes as a plain number.
  EXPECT_EQ(cursor.FieldRaw(ResultField::kDateTime), " 123456789");
  EXPECT_EQ(cursor.FieldRaw(ResultField::kModified), " 123456789");
  EXPECT_EQ(cursor.FieldRaw(ResultField::kTagged), " 123456789");
  EXPECT_EQ(cursor.FieldNumber(ResultField::kTagged), 123456789);
  for (ResultField f :
       {ResultField::kType, ResultField::kGather, ResultField::kStat, ResultField::kViewed}) {
    EXPECT_EQ(cursor.FieldRaw(f), "N") << static_cast<int>(f);
  }
  EXPECT_EQ(cursor.FieldRaw(ResultField::kCrc), "         0");
  // Four letters plus 76 blanks fill the 80-character column; FieldText drops that padding again.
  EXPECT_EQ(cursor.FieldRaw(ResultField::kSubject), "Subj" + std::string(76, ' '));
  EXPECT_EQ(cursor.FieldText(ResultField::kSubject), "Subj");
  // The comparison is with the column's text after its padding is dropped. "Title " therefore
  // differs although the stored bytes begin with it, and a prefix, a longer text or another case
  // differs too.
  struct Case {
    const char* text;
    bool equal;
  } cases[] = {{"Title", true},   {"title", false}, {"Titl", false},  {"Title ", false},
               {"Title2", false}, {"", false},      {" Title", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(cursor.FieldEquals(c.text, ResultField::kTitle), c.equal) << c.text;
  }
}

TEST_F(ResultTableTest, DamagedTableIsReportedAndNeverWritten) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(700, 'x')},
      {"truncated header", std::string("\x03\x7c\x0c\x16", 4)},
      {"empty", ""},
  };
  // A new folder, ui and table per case keep the box count at one and stop one case's file from
  // being opened by the next.
  for (const Case& c : cases) {
    test::TempFolder folder;
    const std::string dbf = folder.Write("ab.DBF", c.bytes);
    ScriptedUi ui;
    CResultTable table;
    table.OpenResultTable(ui, folder.path(), "/x/ab.NUT");
    EXPECT_FALSE(table.is_open()) << c.name;
    ASSERT_EQ(ui.boxes().size(), 1u) << c.name;
    EXPECT_EQ(ui.BoxLines()[0], "Error: Not A Valid Database\n" + dbf) << c.name;
    // Nothing is read from or written to a table that is not there.
    EXPECT_TRUE(AddOrTouchResult(table, MakeResult(clock_, "S", "Q", "T", "u"), clock_).ok());
    EXPECT_EQ(FindResult(table, MakeResult(clock_, "S", "Q", "T", "u")), 0);
    table.CloseResultTable();
    std::string after;
    ASSERT_TRUE(platform::ReadWholeFile(dbf, &after).ok());
    EXPECT_EQ(after, c.bytes) << c.name;
  }
}

// Here the .DBF is missing, so the open goes on to create it, and that fails because the folder
// does not exist.
TEST_F(ResultTableTest, TableThatCannotBeMadeIsReported) {
  table_.OpenResultTable(ui_, folder_.File("missing folder"), "/x/ab.NUT");
  EXPECT_FALSE(table_.is_open());
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.boxes()[0].text,
            "Not A Valid Database\n" + folder_.File("missing folder") + "/ab.DBF");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // number that follows in the caption is left open.
  EXPECT_EQ(ui_.boxes()[0].caption.rfind("Error #", 0), 0u) << ui_.boxes()[0].caption;
  EXPECT_EQ(ui_.boxes()[0].modality, MsgModality::kTask);
  // Counting and packing a table without a handle give 0 and add no message box of their own.
  EXPECT_EQ(CountResults(table_, ui_).total, 0);
  EXPECT_EQ(PackResults(table_, ui_), 0);
  EXPECT_EQ(ui_.boxes().size(), 1u);
}

// A table that another copy of the program holds (for itself, as a tool
// packing it does) is no damage: it is named as in use, never as "Not A
// Valid Database", and left as it is.
TEST_F(ResultTableTest, ATableInUseByAnotherCopyIsSaidToBeInUse) {
  // Creates the files first, so that the child opens an existing table and the later failure can
  // only concern the lock.
  Open();
  ASSERT_TRUE(table_.is_open());
  table_.CloseResultTable();
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(Dbf(), &before).ok());
  // Two pipes set the order of the two processes: through `ready` the child says whether it holds
  // the table, and through `done` the parent lets it go.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child makes its own table object and asks for the lock from open to close. It leaves
    // through _exit, which runs no destructors, so the objects copied by fork are not torn down a
    // second time and the lock ends with the process.
    ScriptedUi ui;
    CResultTable holder;
    ResultTableSharing alone;
    alone.exclusive = true;
    holder.set_sharing(alone);
    holder.OpenResultTable(ui, folder_.path(), "/docs/My Web Search.NUT");
    const char c = holder.is_open() ? 'y' : 'n';
    if (::write(ready[1], &c, 1) != 1) ::_exit(4);
    char wait;
    (void)!::read(done[0], &wait, 1);
    ::_exit(0);
  }
  // Blocks until the child has tried to open the table. Without this wait the parent could open it
  // first and the test would prove nothing.
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Sharing settings count from the next open, so they are set before it. Waiting 50 ms instead of
  // the default 4000 keeps the expected refusal short.
  ResultTableSharing quick;
  quick.lock_wait_ms = 50;
  table_.set_sharing(quick);
  Open();
  EXPECT_FALSE(table_.is_open());
  // This flag is what tells a held table from a damaged one, since is_open() is false for both.
  EXPECT_TRUE(table_.in_use_elsewhere());
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.BoxLines()[0],
            "Error: The results table is in use by another copy of the program:\n" + Dbf());
  EXPECT_EQ(ui_.status_texts().back(),
            "Results unavailable: the table is in use by another copy of the program");
  // Releases the child, which is blocked in its read. The waitpid that follows makes sure the
  // process, and its lock with it, is gone before the table is opened again.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  // Once the other copy is gone the table opens.
  Open();
  EXPECT_TRUE(table_.is_open());
  EXPECT_FALSE(table_.in_use_elsewhere());
}

TEST_F(ResultTableTest, ChangedElsewhereSeesOtherWritersNotItsOwn) {
  Open();
  int added = 0;
  auto add = [&] {
    // A new number in each address makes every call a different result, so that it appends a row
    // instead of touching an existing one.
    const std::string url = "http://h.example/" + std::to_string(++added);
    EXPECT_TRUE(AddOrTouchResult(table_, MakeResult(clock_, "S", "Q", url, url), clock_).ok());
  };
  // A table that was just opened counts as seen, without a call to NoteTableRead.
  EXPECT_FALSE(table_.ChangedElsewhere());
  add();
  ResultCursor cursor = table_.NewCursor();
  ASSERT_TRUE(cursor.Go(1));
  EXPECT_TRUE(cursor.AssignText(ResultField::kStat, "O").ok());
  EXPECT_TRUE(cursor.MarkDeleted().ok());
  EXPECT_FALSE(table_.ChangedElsewhere()) << "own appends and changes";
  // The only row was marked deleted above, so this pack leaves the table empty.
  EXPECT_EQ(table_.Pack(), xbase::kPackOk);
  EXPECT_FALSE(table_.ChangedElsewhere()) << "own pack";

  // Another copy of the program on the same document (its own open of the
  // files, as a second process has).
  ScriptedUi other_ui;
  CResultTable other;
  other.OpenResultTable(other_ui, folder_.path(), "/docs/My Web Search.NUT");
  ASSERT_TRUE(other.is_open());
  int other_added = 0;
  auto other_adds = [&] {
    const std::string url = "http://other.example/" + std::to_string(++other_added);
    EXPECT_TRUE(AddOrTouchResult(other, MakeResult(clock_, "S", "Q", url, url), clock_).ok());
  };
  // The order of the cases matters: the table is empty after the pack above, so the append in the
  // first case supplies the row 1 that the second case changes.
  struct Case {
    const char* name;
    std::function<void()> change;
    bool own_write_before = false;
    bool own_write_after = false;
  } cases[] = {
      {"an append", other_adds},
      {"a status set",
       [&] {
         ResultCursor c = other.NewCursor();
         ASSERT_TRUE(c.Go(1));
         EXPECT_TRUE(c.AssignText(ResultField::kStat, "M").ok());
       }},
      {"an append before an own append", other_adds, false, true},
      {"an append after an own append", other_adds, true},
      {"a pack", [&] { EXPECT_EQ(other.Pack(), xbase::kPackOk); }},
      {"a reindex", [&] { EXPECT_TRUE(other.table()->Reindex().ok()); }},
  };
  for (const Case& c : cases) {
    // Sets the starting point for the case, so that only changes made after it can be reported.
    table_.NoteTableRead();
    EXPECT_FALSE(table_.ChangedElsewhere()) << c.name;
    // The table's own write comes before or after the foreign one. Neither may hide it, as would
    // happen if an own write simply took the counter's latest value as seen.
    if (c.own_write_before) add();
    c.change();
    if (c.own_write_after) add();
    EXPECT_TRUE(table_.ChangedElsewhere()) << c.name;
    // Asking does not reset the answer; only NoteTableRead does.
    EXPECT_TRUE(table_.ChangedElsewhere()) << c.name << ": until the table is read again";
    table_.NoteTableRead();
    EXPECT_FALSE(table_.ChangedElsewhere()) << c.name;
  }
  table_.CloseResultTable();
  EXPECT_FALSE(table_.ChangedElsewhere()) << "closed";
}

// The file is a sound table, but with a single NAME column. Being readable is not enough: the
// expected columns must be there too, and the refused file keeps its bytes.
TEST_F(ResultTableTest, TableOfAnotherShapeIsNotAValidDatabase) {
  std::unique_ptr<xbase::Table> other;
  ASSERT_TRUE(
      xbase::Table::Create(Dbf(), {{"NAME", 'C', 20, 0}}, {}, xbase::Options(), &other).ok());
  // Destroys the engine's table first, so the bytes read next are those of a finished file.
  other.reset();
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(Dbf(), &before).ok());
  Open();
  EXPECT_FALSE(table_.is_open());
  ASSERT_EQ(ui_.boxes().size(), 1u);
  EXPECT_EQ(ui_.BoxLines()[0], "Error: Not A Valid Database\n" + Dbf());
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(Dbf(), &after).ok());
  EXPECT_EQ(after, before);
}

TEST_F(ResultTableTest, TableOfAnotherShapeKeepsItsIndexAndFlag) {
  // Another program's table under the results table's name, with its own
  // index: not marked current in one case, marked but missing in the other.
  // Neither file is repaired or removed.
  for (bool remove_index : {false, true}) {
    test::TempFolder folder;
    const std::string dbf = folder.File("ab.DBF");
    {
      std::unique_ptr<xbase::Table> other;
      ASSERT_TRUE(xbase::Table::Create(dbf, {{"NAME", 'C', 20, 0}},
                                       {{"NAME", "NAME", "", false, false}}, xbase::Options(),
                                       &other)
                      .ok());
      // Declared after the table, so it is destroyed before it when the block ends. The block
      // closes the files before they are changed below.
      std::unique_ptr<xbase::Cursor> cursor = other->NewCursor();
      cursor->AppendStart();
      EXPECT_TRUE(cursor->AssignText(0, "x").ok());
      ASSERT_TRUE(cursor->Append().ok());
    }
    // `data` ends up as the .DBF stands just before the open, with byte 28 cleared in the first
    // case. Comparing with it later shows that the flag was not set again.
    std::string data, index;
    ASSERT_TRUE(platform::ReadWholeFile(dbf, &data).ok());
    if (remove_index) {
      ASSERT_TRUE(platform::RemoveFile(folder.File("ab.CDX")).ok());
    } else {
      data[28] = 0;  // the index no longer marked current
      folder.Write("ab.DBF", data);
      ASSERT_TRUE(platform::ReadWholeFile(folder.File("ab.CDX"), &index).ok());
    }
    ScriptedUi ui;
    CResultTable table;
    table.OpenResultTable(ui, folder.path(), "/x/ab.NUT");
    EXPECT_FALSE(table.is_open());
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.BoxLines()[0], "Error: Not A Valid Database\n" + dbf);
    std::string after;
    ASSERT_TRUE(platform::ReadWholeFile(dbf, &after).ok());
    EXPECT_EQ(after, data) << remove_index;
    // Covers both directions: an index that was removed is not created, and one that is there is
    // not deleted.
    EXPECT_EQ(platform::FileExists(folder.File("ab.CDX")), !remove_index);
    if (!remove_index) {
      ASSERT_TRUE(platform::ReadWholeFile(folder.File("ab.CDX"), &after).ok());
      EXPECT_EQ(after, index);
    }
  }
}

// Unlike a bad .DBF, a bad index is repaired without a message box, because its contents can be
// built again from the rows.
TEST_F(ResultTableTest, DamagedIndexIsRebuilt) {
  struct Case {
    const char* name;
    bool remove;
    std::string bytes;
  } cases[] = {
      {"missing", true, ""},
      {"garbage", false, std::string(3000, '\x5a')},
      {"truncated", false, std::string(100, '\0')},
  };
  for (const Case& c : cases) {
    test::TempFolder folder;
    {
      ScriptedUi ui;
      CResultTable table;
      table.OpenResultTable(ui, folder.path(), "/x/ab.NUT");
      ASSERT_TRUE(table.is_open());
      // Titles repeat every seven rows while addresses do not, so the rebuilt tags have to cope
      // with equal titles.
      for (int i = 0; i < 30; ++i) {
        EXPECT_TRUE(AddOrTouchResult(table,
                                     MakeResult(clock_, "S", "Q", "T" + std::to_string(i % 7),
                                                "http://h/" + std::to_string(i)),
                                     clock_)
                        .ok());
      }
    }
    const std::string cdx = folder.File("ab.CDX");
    if (c.remove) {
      ASSERT_TRUE(platform::RemoveFile(cdx).ok());
    } else {
      folder.Write("ab.CDX", c.bytes);
    }
    ScriptedUi ui;
    CResultTable table;
    table.OpenResultTable(ui, folder.path(), "/x/ab.NUT");
    ASSERT_TRUE(table.is_open()) << c.name;
    EXPECT_TRUE(ui.boxes().empty()) << c.name;
    EXPECT_EQ(table.RecordCount(), 30) << c.name;
    // Row i = 24 has the title T3, since 24 % 7 is 3, and is record 25 because record numbers
    // start at 1. Finding it needs a working index as well as the right row.
    EXPECT_EQ(FindResult(table, MakeResult(clock_, "S", "Q", "T3", "http://h/24")), 25) << c.name;
    std::vector<std::string> problems;
    EXPECT_TRUE(table.table()->Check(&problems).ok()) << c.name;
    for (const ResultTagSpec& tag : kResultTags) {
      EXPECT_GE(table.table()->TagIndex(tag.name), 0) << c.name << " " << tag.name;
    }
  }
}

TEST_F(ResultTableTest, IndexLeftUnmarkedByAKilledWriterKeepsDeletedRows) {
  // The files as a writer that was killed leaves them: every row in place,
  // the index not marked current. Reopening rebuilds the index but packs
  // nothing, so a deleted link still stops the next run from adding it anew.
  test::TempFolder copy;
  {
    Open();
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(AddOrTouchResult(table_,
                                   MakeResult(clock_, "S", "Q", "T" + std::to_string(i),
                                              "http://h/" + std::to_string(i)),
                                   clock_)
                      .ok());
    }
    std::unique_ptr<xbase::Cursor> cursor = table_.table()->NewCursor();
    // Record 3 is the row stored with i = 2, the one looked up as "T2" at the end.
    ASSERT_EQ(cursor->Go(3), xbase::MoveResult::kOk);
    ASSERT_TRUE(cursor->SetDeleted(true).ok());
    // Copied while the table is still open, so the copies are not files left by an orderly close.
    for (const char* ext : {"DBF", "CDX"}) {
      ASSERT_TRUE(platform::CopyFile(folder_.File(std::string("MyWebSea.") + ext),
                                     copy.File(std::string("MyWebSea.") + ext))
                      .ok());
    }
    // Killed in the middle of a change, it left the index flag clear and
    // the index's change counter (big-endian at 8) at the next odd number,
    // which no finished batch left.
    std::string dbf, cdx;
    ASSERT_TRUE(platform::ReadWholeFile(copy.File("MyWebSea.DBF"), &dbf).ok());
    // Clears only the lowest bit and keeps the other bits of the byte as they were.
    dbf[28] = static_cast<char>(dbf[28] & ~1);
    ASSERT_TRUE(platform::WriteFileAtomic(copy.File("MyWebSea.DBF"), dbf).ok());
    ASSERT_TRUE(platform::ReadWholeFile(copy.File("MyWebSea.CDX"), &cdx).ok());
    const uint8_t low = static_cast<uint8_t>(cdx[11]);
    // Byte 11 is the lowest of the counter's four bytes at 8 to 11. Staying below 0xFE means that
    // adding 1 or 2 cannot overflow it, so no carry into byte 10 is needed.
    ASSERT_LT(low, 0xFE);
    // Moves to the next odd number: 6 becomes 7, and 7 becomes 9.
    cdx[11] = static_cast<char>(low % 2 == 0 ? low + 1 : low + 2);
    ASSERT_TRUE(platform::WriteFileAtomic(copy.File("MyWebSea.CDX"), cdx).ok());
  }
  ScriptedUi ui;
  CResultTable table;
  table.OpenResultTable(ui, copy.path(), "/docs/My Web Search.NUT");
  ASSERT_TRUE(table.is_open());
  // The index was rebuilt because it was not marked current, which is told apart from an index
  // that is damaged.
  EXPECT_TRUE(table.table()->index_rebuilt());
  EXPECT_FALSE(table.table()->index_damaged());
  EXPECT_EQ(table.RecordCount(), 5);
  // The lookup still returns the deleted row. If it did not, a later run would take the link for a
  // new one.
  EXPECT_EQ(FindResult(table, MakeResult(clock_, "S", "Q", "T2", "http://h/2")), 3);
  std::unique_ptr<xbase::Cursor> cursor = table.table()->NewCursor();
  ASSERT_EQ(cursor->Go(3), xbase::MoveResult::kOk);
  EXPECT_TRUE(cursor->IsDeleted());
}

// A child stores found links one after another and reports each store that
// returned; it is killed in the middle. The table opens with every reported
// row found where it was stored, and the tool's check passes on it.
TEST_F(ResultTableTest, KilledWhileStoringLosesNoStoredResult) {
  // The folder of the built tools comes from the environment; the test fails at once when the
  // variable is not set.
  const char* bin_dir = std::getenv("VABIX_BIN_DIR");
  ASSERT_NE(bin_dir, nullptr);
  // Gives the same result for the same number, so the parent can work out what the child stored
  // from the number alone.
  auto link = [this](int i) {
    return MakeResult(clock_, "Subject " + std::to_string(i % 3), "Search",
                      "Title " + std::to_string(i), "http://h/" + std::to_string(i));
  };
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ScriptedUi ui;
    CResultTable table;
    table.OpenResultTable(ui, folder_.path(), "/docs/My Web Search.NUT");
    if (!table.is_open()) ::_exit(3);
    // Has no end of its own: the child runs until it is killed or its write to the pipe fails.
    for (int i = 0;; ++i) {
      EXPECT_TRUE(AddOrTouchResult(table, link(i), clock_).ok());
      // The number is sent only after the store returned, so each number the parent reads stands
      // for a row that has to survive.
      if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(fds[1]);
  // `last` is the highest number reported. The parent has closed its own writing end, so reading
  // ends once the child is dead. After the kill the pipe is read to its end, because numbers sent
  // before the child died also count as stored.
  int last = -1, n = 0;
  while (last < 1500 && ::read(fds[0], &n, sizeof n) == sizeof n) last = n;
  ::kill(pid, SIGKILL);
  while (::read(fds[0], &n, sizeof n) == sizeof n) last = n;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Shows that the child died from the signal and did not leave early through one of its _exit
  // calls.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;

  Open();
  ASSERT_TRUE(table_.is_open());
  EXPECT_TRUE(ui_.boxes().empty());
  // At least, not exactly: the child may have stored a row and been killed before reporting it.
  ASSERT_GE(table_.RecordCount(), last + 1);
  // The child only appended distinct links to a new table, so link i is record i + 1.
  for (int i = 0; i <= last; ++i) ASSERT_EQ(FindResult(table_, link(i)), i + 1) << i;
  // Closed first, so that the separate tool does not meet a table this process still has open.
  table_.CloseResultTable();
  const std::string command =
      std::string(bin_dir) + "/vabix-dbf check '" + Dbf() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ResultTableTest, CursorOutlivingTheTableBecomesInvalid) {
  Open();
  EXPECT_TRUE(AddOrTouchResult(table_, MakeResult(clock_, "S", "Q", "T", "u"), clock_).ok());
  ResultCursor cursor = table_.NewCursor();
  ASSERT_TRUE(cursor.Go(1));
  EXPECT_TRUE(cursor.valid());
  ResultCursor other = table_.NewCursor();
  // The pack has no deleted row to remove, yet it still ends the cursors made before it.
  EXPECT_EQ(table_.Pack(), 0);
  EXPECT_FALSE(cursor.valid());
  ResultCursor fresh = table_.NewCursor();
  EXPECT_TRUE(fresh.valid());
  table_.CloseResultTable();
  // The cursor object may outlive the open table, but after the close only valid() and its
  // destruction are left to use.
  EXPECT_FALSE(fresh.valid());
  EXPECT_FALSE(table_.is_open());
}

}  // namespace
}  // namespace vabix
