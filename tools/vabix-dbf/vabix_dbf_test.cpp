// The tool's commands, run as a user runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/test_util.h"

namespace vabix::xbase {
namespace {

using testing::BinDir;
using testing::ReadFile;
using testing::TempDir;

std::string Tool(const std::vector<std::string>& args, int* code, const std::string& input = "") {
  std::vector<std::string> argv{BinDir() + "/vabix-dbf"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::Run(argv, code, input);
}

class VabixDbfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path_, {{"NAME", 'C', 8, 0}, {"AGE", 'N', 3, 0}},
                              {{"NAME", "NAME", "", false, false},
                               {"ADULT", "NAME", "AGE>=18", false, false}},
                              Options(), &table)
                    .ok());
  }
  TempDir dir_;
  std::string path_ = dir_.File("people.dbf");
};

TEST_F(VabixDbfTest, AppendKeepsEveryTagAndDumpShowsItAll) {
  int code = -1;
  std::string out = Tool({"append", path_}, &code, "carol\t40\nalice\t7\r\nbob\t\n");
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, "3 rows appended\n");
  {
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
  struct Case {
    const char* name;
    const char* input;
    const char* message;
  } cases[] = {
      {"too many values", "a\t1\textra\n", "line 1: 3 values for 2 fields"},
      {"not a number", "ok\t5\nb\tten\n", "line 2: AGE: \"ten\" is not a number"},
  };
  for (const Case& k : cases) {
    const std::string before = ReadFile(path_);
    int code = -1;
    std::vector<std::string> argv{"sh", "-c", BinDir() + "/vabix-dbf append '" + path_ + "' 2>&1"};
    std::string out = testing::Run(argv, &code, k.input);
    EXPECT_EQ(code, 2) << k.name;
    EXPECT_NE(out.find(k.message), std::string::npos) << k.name << ": " << out;
    std::unique_ptr<Table> table;
    Options read_only;
    read_only.read_only = true;
    ASSERT_TRUE(Table::Open(path_, read_only, &table).ok());
    // Rows before the bad one are kept; the bad one is not stored at all.
    EXPECT_EQ(table->RecordCount(), std::string(k.name) == "not a number" ? 1u : 0u) << k.name;
    table.reset();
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
    for (uint32_t r : {1u, 3u}) {
      ASSERT_EQ(c->Go(r), MoveResult::kOk);
      ASSERT_TRUE(c->SetDeleted(true).ok());
    }
  }
  std::string out = Tool({"pack", path_}, &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out, path_ + ": 2 records after pack\n");
  out = Tool({"dump", path_}, &code);
  EXPECT_NE(out.find("1   c\t 20\n2   a\t  4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("tag NAME key \"NAME\" for \"\"\norder 2 1\n"), std::string::npos) << out;
  out = Tool({"check", path_}, &code);
  EXPECT_EQ(code, 0) << out;
}

TEST_F(VabixDbfTest, BadUseAndUnreadableTablesExitWithAnError) {
  testing::WriteFile(dir_.File("junk.dbf"), "not a table");
  struct Case {
    std::vector<std::string> args;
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
    EXPECT_EQ(code, k.code) << (k.args.empty() ? "" : k.args[0]);
  }
  EXPECT_EQ(ReadFile(dir_.File("junk.dbf")), "not a table");
}

}  // namespace
}  // namespace vabix::xbase
