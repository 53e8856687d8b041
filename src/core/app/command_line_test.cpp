/*
 * Checks the splitter on quoted and repeated blanks, and the parser on a table of token lists
 * written out directly, so the parser cases do not depend on the splitter.
 */
#include "core/app/command_line.h"

#include <gtest/gtest.h>

namespace vabix {
namespace {

TEST(SplitCommandLineTest, BlanksInsideQuotesDoNotSplit) {
  // Leading and doubled blanks must yield no empty tokens, while the blank in "my docs" survives
  // because it lies between quotes.
  EXPECT_EQ(SplitCommandLine("  a \"/tmp/my docs/x.NUT\"  /U"),
            (std::vector<std::string>{"a", "\"/tmp/my docs/x.NUT\"", "/U"}));
  EXPECT_TRUE(SplitCommandLine("   ").empty());
}

TEST(ParseCommandLineTest, Cases) {
  // `document` is the completed name: "NEWS" gains folder and extension, "sub/doc" gains just the
  // extension because it holds a slash, and "a.Nut" matches neither accepted spelling and so
  // becomes "a.Nut.NUT".
  struct Case {
    const char* name;
    std::vector<std::string> tokens;
    std::string document;
    bool unattended;
    bool exit_when_done;
  } cases[] = {
      {"full path unchanged", {"/home/a/news.NUT"}, "/home/a/news.NUT", false, false},
      {"quoted path with a blank, then /U",
       {"\"/tmp/my docs/x.NUT\"", "/U"},
       "/tmp/my docs/x.NUT",
       true,
       false},
      {"path with a blank as one token",
       {"/tmp/my docs/x.NUT"},
       "/tmp/my docs/x.NUT",
       false,
       false},
      {"bare name in the current folder", {"NEWS"}, "/cwd/NEWS.NUT", false, false},
      {"switch before the name", {"/U", "NEWS.NUT"}, "/cwd/NEWS.NUT", true, false},
      {"mixed-case extension gets .NUT", {"a.Nut"}, "/cwd/a.Nut.NUT", false, false},
      {"lower-case .nut stays", {"/x/a.nut"}, "/x/a.nut", false, false},
      {"no switch inside a path", {"/srv/users/etc/u.NUT"}, "/srv/users/etc/u.NUT", false, false},
      {"quoted path holding /u and /e",
       {"\"/home/users/e x/a.NUT\""},
       "/home/users/e x/a.NUT",
       false,
       false},
      {"/E alone", {"/E"}, "", false, true},
      {"lower-case switches", {"/e", "/u"}, "", true, true},
      {"a token that only begins like a switch is a name", {"/Ux"}, "/Ux.NUT", false, false},
      {"options are never names", {"--headless", "--foo", "doc"}, "/cwd/doc.NUT", false, false},
      {"only the first name counts", {"a", "b", "/E"}, "/cwd/a.NUT", false, true},
      {"relative path with a folder", {"sub/doc"}, "sub/doc.NUT", false, false},
      {"nothing", {}, "", false, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.tokens, "/cwd");
    // The row's name goes into the failure message, since the rows share these checks and could
    // not be told apart otherwise.
    EXPECT_EQ(line.document_name, c.document) << c.name;
    EXPECT_EQ(line.unattended, c.unattended) << c.name;
    EXPECT_EQ(line.exit_when_done, c.exit_when_done) << c.name;
  }
}

}  // namespace
}  // namespace vabix
