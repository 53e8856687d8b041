// The tool's commands, run as a user runs them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix::xbase {
namespace {

using test::BinDir;
using test::ReadFile;
using test::TempFolder;

std::string Tool(const std::vector<std::string>& args, int* code, const std::string& input = "") {
  std::vector<std::string> argv{BinDir() + "/vabix-dbf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunTool(argv, code, input);
}

class VabixDbfTest : public ::testing::Test {
 protected:
  // The table is released when this returns, before a test starts the tool on the same path. ADULT
  // has a filter and NAME has none, so the tests can tell a row that is left out of one tag from a
  // row missing altogether. One test also calls this by hand to get a new table.
  void SetUp() override {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path_, {{"NAME", 'C', 8, 0}, {"AGE", 'N', 3, 0}},
                              {{"NAME", "NAME", "", false, false},
                               {"ADULT", "NAME", "AGE>=18", false, false}},
                              Options(), &table)
                    .ok());
  }
  TempFolder dir_;
  // Built from dir_, so dir_ has to be declared before it.
  std::string path_ = dir_.File("people.dbf");
};

TEST_F(VabixDbfTest, AppendKeepsEveryTagAndDumpShowsItAll) {
  int code = -1;
  // The rows cover three line forms: a plain one, one ending in \r\n whose \r Append drops, and
  // one with an empty number, which IsNumber accepts as blank.
  std::string out = Tool({"append", path_}, &code, "carol\t40\nalice\t7\r\nbob\t\n");
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "3 rows appended\n");
  {
    // The inner scope releases the table before the tool opens it. Record 2 (alice) is marked
    // deleted, not removed.
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path_, Options(), &table).ok());
    auto c = table->NewCursor();
    ASSERT_EQ(c->Go(2), MoveResult::kOk);
    ASSERT_TRUE(c->SetDeleted(true).ok());
  }
  out = Tool({"check", path_}, &code);
  EXPECT_EQ(code, 0) << out;
  out = Tool({"dump", path_}, &code);
  ASSERT_EQ(code, 0) << out;
  // The deleted alice is still listed, with a star, and keeps her place in NAME: alice 2, bob 3,
  // carol 1. ADULT holds just record 1, since 40 passes AGE>=18 while 7 and the blank do not.
  // Numbers come back padded to the field's width of 3, so 40 reads as " 40".
  EXPECT_EQ(out, "table " + path_ +
                     ": version 0x03, 3 records\n"
                     "field 1 NAME C 8 0\n"
                     "field 2 AGE N 3 0\n"
                     "1   carol\t 40\n"
                     "2 * alice\t  7\n"
                     "3   bob\t\n"
                     "tag ADULT key \"NAME\" for \"AGE>=18\"\n"
                     "order 1\n"
                     "tag NAME key \"NAME\" for \"\"\n"
                     "order 2 3 1\n");
}

TEST_F(VabixDbfTest, AppendRefusesARowThatDoesNotFit) {
  // AGE is 3 wide and the sign counts: "-12" fits, "-123" and "1234" do not. rows_kept is the
  // number of good rows before the bad one, which append stores by ending its open batch before it
  // reports the error.
  struct Case {
    const char* name;
    const char* input;
    const char* message;
    uint32_t rows_kept;
  } cases[] = {
      {"too many values", "a\t1\textra\n", "line 1: 3 values for 2 fields", 0},
      {"not a number", "ok\t5\nb\tten\n", "line 2: AGE: \"ten\" is not a number", 1},
      // Cut, it would be another number.
      {"a number too long", "ok\t-12\nb\t1234\n",
       "line 2: AGE: \"1234\" does not fit in 3 characters", 1},
      {"a negative number too long", "b\t-123\n",
       "line 1: AGE: \"-123\" does not fit in 3 characters", 0},
  };
  for (const Case& k : cases) {
    const std::string before = ReadFile(path_);
    int code = -1;
    // The messages go to standard error, so a shell joins it to the output that RunTool returns.
    std::vector<std::string> argv{"sh", "-c", BinDir() + "/vabix-dbf append '" + path_ + "' 2>&1"};
    std::string out = test::RunTool(argv, &code, k.input);
    EXPECT_EQ(code, 2) << k.name;
    EXPECT_NE(out.find(k.message), std::string::npos) << k.name << ": " << out;
    std::unique_ptr<Table> table;
    Options read_only;
    read_only.read_only = true;
    ASSERT_TRUE(Table::Open(path_, read_only, &table).ok());
    // Rows before the bad one are kept; the bad one is not stored at all.
    EXPECT_EQ(table->RecordCount(), k.rows_kept) << k.name;
    // The table is let go before its files are unlinked and SetUp creates new ones under the same
    // names.
    table.reset();
    // A fresh table for the next case.
    ::unlink(path_.c_str());
    ::unlink(dir_.File("people.cdx").c_str());
    SetUp();
    if (std::string(k.name) == "too many values") {
      EXPECT_EQ(ReadFile(path_), before);
    }
  }
}

TEST_F(VabixDbfTest, PackDropsDeletedRowsAndKeepsTheIndex) {
  int code = -1;
  Tool({"append", path_}, &code, "d\t1\nc\t20\nb\t30\na\t4\n");
  ASSERT_EQ(code, 0);
  {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path_, Options(), &table).ok());
    auto c = table->NewCursor();
    // Marks d (record 1) and b (record 3), which leaves c (2) and a (4).
    for (uint32_t r : {1u, 3u}) {
      ASSERT_EQ(c->Go(r), MoveResult::kOk);
      ASSERT_TRUE(c->SetDeleted(true).ok());
    }
  }
  std::string out = Tool({"pack", path_}, &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, path_ + ": 2 records after pack\n");
  out = Tool({"dump", path_}, &code);
  // Pack closes the gaps, so the record numbers change: c moves from 2 to 1 and a from 4 to 2. By
  // name a comes before c, hence the order "2 1" in the next check.
  EXPECT_NE(out.find("1   c\t 20\n2   a\t  4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tag NAME key \"NAME\" for \"\"\norder 2 1\n"), std::string::npos) << out;
  out = Tool({"check", path_}, &code);
  EXPECT_EQ(code, 0) << out;
}

TEST_F(VabixDbfTest, BadUseAndUnreadableTablesExitWithAnError) {
  test::WriteFile(dir_.File("junk.dbf"), "not a table");
  struct Case {
    std::vector<std::string> args;
    // Wrong usage and a table that cannot be opened both give 2. Exit code 1 is what check returns
    // for differences it lists and pack for a failure after opening, so neither may appear here.
    int code;
  } cases[] = {
      {{}, 2},
      {{"dump"}, 2},
      {{"frobnicate", path_}, 2},
      {{"dump", path_, "extra"}, 2},
      {{"dump", dir_.File("missing.dbf")}, 2},
      {{"check", dir_.File("junk.dbf")}, 2},
      {{"pack", dir_.File("junk.dbf")}, 2},
  };
  for (const Case& k : cases) {
    int code = -1;
    Tool(k.args, &code);
    // The case without arguments has no args[0] to name.
    EXPECT_EQ(code, k.code) << (k.args.empty() ? "" : k.args[0]);
  }
  // pack opens its table for writing, yet the refused file must keep its bytes.
  EXPECT_EQ(ReadFile(dir_.File("junk.dbf")), "not a table");
}

// Runs the tool with standard error joined to standard output.
std::string ToolWithErrors(const std::vector<std::string>& args, int* code,
                           const std::string& input = "") {
  // Single quotes keep an argument with spaces in one piece; an argument that itself holds a
  // single quote would break the command.
  std::string command = BinDir() + "/vabix-dbf";
  for (const std::string& a : args) command += " '" + a + "'";
  return test::RunTool({"sh", "-c", command + " 2>&1"}, code, input);
}

// A results table whose index went missing or lost a tag's tree gets all
// seven tags back, whichever command opens it.
TEST(VabixDbfResultsTest, ALostIndexGetsItsSevenTagsBack) {
  // `damage` gets the path of the index file, and `command` lacks the table's path, which is added
  // once the table exists. `input` matters to append alone, as the other two commands read no
  // standard input.
  struct Case {
    const char* name;
    void (*damage)(const std::string& cdx);
    std::vector<std::string> command;
    const char* input;
  } cases[] = {
      {"missing, then reindex",
       [](const std::string& cdx) { ::unlink(cdx.c_str()); },
       {"reindex"},
       ""},
      {"missing, then pack", [](const std::string& cdx) { ::unlink(cdx.c_str()); }, {"pack"}, ""},
      {"a tag root beyond the file, then append",
       [](const std::string& cdx) {
         std::string x = ReadFile(cdx);
         // ALL_TAG's header is the first after the directory.
         const uint32_t beyond = static_cast<uint32_t>(x.size()) + 4096;
         // Writes the new root as four bytes, lowest first. For an index of 20480 bytes `beyond`
         // is 24576 (0x6000), stored as 00 60 00 00, which points past the end of the file.
         for (int i = 0; i < 4; ++i) x[1536 + i] = static_cast<char>(beyond >> (8 * i));
         test::WriteFile(cdx, x);
       },
       {"append"},
       "1\t2\t3\ts\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    int code = -1;
    std::string dbf = Tool({"create-results", dir.path(), "T"}, &code);
    ASSERT_EQ(code, 0);
    // create-results prints the path and a line end. The exit code is checked first because
    // pop_back needs a string that is not empty.
    dbf.pop_back();  // the new line
    std::string rows;
    for (int i = 0; i < 300; ++i) {
      // Six values go into twelve columns; append accepts a row shorter than the table. The
      // subjects repeat after seven rows, so that keys occur more than once.
      rows += "1\t2\t" + std::to_string(i) + "\tSubject " + std::to_string(i % 7) + "\tS\tT" +
              std::to_string(i) + "\n";
    }
    Tool({"append", dbf}, &code, rows);
    ASSERT_EQ(code, 0);
    const std::string cdx = dbf.substr(0, dbf.size() - 4) + ".CDX";
    k.damage(cdx);
    std::vector<std::string> args = k.command;
    args.push_back(dbf);
    std::string out = ToolWithErrors(args, &code, k.input);
    EXPECT_EQ(code, 0) << out;
    // For pack and append this text comes from OpenTable's notice on standard error, which is why
    // the two streams are joined. reindex also prints it in its own result line.
    EXPECT_NE(out.find("index rebuilt"), std::string::npos) << out;
    out = Tool({"check", dbf}, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("7 tags, all in step"), std::string::npos) << out;
  }
}

// What cannot be rebuilt is an error that names it; the index is left as it
// is where rebuilding would lose a tag.
TEST_F(VabixDbfTest, AnIndexThatCannotBeRebuiltInFullIsAnError) {
  const std::string cdx = dir_.File("people.cdx");
  {
    // ADULT's filter names a field the table does not have.
    std::string x = ReadFile(cdx);
    // The length is given because the text holds a NUL, at which a plain literal would end: 4 + 1
    // + 7 = 12 characters.
    const size_t pool = x.find(std::string("NAME\0AGE>=18", 12));
    ASSERT_NE(pool, std::string::npos);
    // Position 5 skips "NAME" and its NUL. The new text has the same seven characters as
    // "AGE>=18", so nothing after it in the file moves.
    x.replace(pool + 5, 7, "NOSUCH ");
    test::WriteFile(cdx, x);
  }
  const std::string before = ReadFile(cdx);
  int code = -1;
  std::string out = ToolWithErrors({"reindex", path_}, &code);
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("tag ADULT cannot be rebuilt"), std::string::npos) << out;
  // OpenTable's error reads "index not rebuilt in full", which does not contain this text; finding
  // it would mean that the command ran after all.
  EXPECT_EQ(out.find("index rebuilt"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(cdx), before);

  // Missing, with nothing that says which tags it held.
  ::unlink(cdx.c_str());
  // KnownTags gives nothing for a table of NAME and AGE, so unlike a results table this one has no
  // list of tags to fall back on.
  out = ToolWithErrors({"reindex", path_}, &code);
  EXPECT_NE(code, 0) << out;
  EXPECT_NE(out.find("its tags are not known"), std::string::npos) << out;
  EXPECT_EQ(out.find("index rebuilt"), std::string::npos) << out;
}

// A killed append leaves bytes after the counted records; the next writer
// cuts them, so that no reader counts a record the table does not.
TEST_F(VabixDbfTest, BytesAKilledAppendLeftAreCut) {
  int code = -1;
  Tool({"append", path_}, &code, "a\t1\nb\t2\n");
  ASSERT_EQ(code, 0);
  const std::string good = ReadFile(path_);
  ASSERT_EQ(good.back(), '\x1A');
  // Drops the closing 0x1A, so that each tail starts where the counted records end.
  const std::string counted = good.substr(0, good.size() - 1);
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {
      {"a whole record and its mark", " ghost   99\x1A"},
      {"half a record", " gho"},
      {"a record without a mark", " ghost   99"},
  };
  for (const Case& k : cases) {
    // Both commands open the table for writing. append gets empty input and adds no row, so the
    // size has to return to that of the good file. The damage is written anew before each run,
    // since the first command has already repaired it.
    for (const char* command : {"reindex", "append"}) {
      test::WriteFile(path_, counted + k.tail);
      std::string out = Tool({command, path_}, &code, "");
      EXPECT_EQ(code, 0) << k.name << ": " << out;
      EXPECT_EQ(ReadFile(path_).size(), good.size()) << k.name << " " << command;
      EXPECT_EQ(ReadFile(path_).back(), '\x1A') << k.name << " " << command;
    }
  }
}

// Fields append cannot write text into are named, and nothing is written.
TEST(VabixDbfForeignTest, AppendRefusesFieldsItCannotWrite) {
  // These types lie outside the "CNFDL" that Append accepts.
  for (char type : {'I', 'B', 'Y', 'T', 'M', 'G'}) {
    TempFolder dir;
    const int width = type == 'I' || type == 'M' || type == 'G' ? 4 : 8;
    // A table of NAME C(10) and one field of `type`, no records.
    std::string dbf(32, '\0');
    dbf[0] = 0x30;
    // The parts are the 32 bytes above, two field descriptors of 32, the 0x0D that ends them and
    // 263 zero bytes, 360 in all. That is 0x0168, stored low byte first as 68 01.
    const int header = 32 + 2 * 32 + 1 + 263;
    dbf[8] = static_cast<char>(header & 0xFF);
    dbf[9] = static_cast<char>(header >> 8);
    // One byte for the deletion mark, 10 for NAME and the width of X: 15 or 19.
    dbf[10] = static_cast<char>(1 + 10 + width);
    // Appends one descriptor, so the order of the calls is the order of the fields. The name
    // overwrites as many zero bytes as it has letters, which keeps the length at 32.
    auto field = [&](const char* name, char t, int w) {
      std::string d(32, '\0');
      d.replace(0, std::string(name).size(), name);
      d[11] = t;
      d[16] = static_cast<char>(w);
      dbf += d;
    };
    field("NAME", 'C', 10);
    field("X", type, width);
    dbf += '\x0D';
    dbf += std::string(263, '\0');
    dbf += '\x1A';
    const std::string path = dir.File("f.dbf");
    test::WriteFile(path, dbf);
    int code = -1;
    std::string out = ToolWithErrors({"append", path}, &code, "new\t5\n");
    EXPECT_EQ(code, 2) << type;
    // NAME is of type C and passes, so X is the field named. Append checks the fields before it
    // reads any input, so the row is not looked at and the file stays byte for byte the same.
    EXPECT_NE(out.find(std::string("field X is of type ") + type + ", which append cannot write"),
              std::string::npos)
        << out;
    EXPECT_EQ(ReadFile(path), dbf) << type;
  }
}

}  // namespace
}  // namespace vabix::xbase
