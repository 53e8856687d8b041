#include "xbase/expression.h"

#include <gtest/gtest.h>

namespace vabix::xbase {
namespace {

// NAME C(8), CITY C(6), QTY N(5), PRICE N(7,2); a record with a live mark.
std::vector<FieldLayout> Fields() {
  std::vector<FieldLayout> f(4);
  f[0].desc = {"NAME", 'C', 8, 0};
  f[1].desc = {"CITY", 'C', 6, 0};
  f[2].desc = {"QTY", 'N', 5, 0};
  f[3].desc = {"PRICE", 'N', 7, 2};
  int off = 1;
  for (auto& x : f) {
    x.offset = off;
    off += x.desc.width;
  }
  return f;
}
const std::string kRecord = " Smith   Paris    42  12.50";
const std::string kDeleted = "*Smith   Paris    42  12.50";

TEST(ExpressionTest, EvaluatesTextExpressions) {
  struct Case {
    const char* expr;
    const char* text;
    int width;
  } cases[] = {
      {"NAME", "Smith   ", 8},
      {"name+city", "Smith   Paris ", 14},
      {"NAME + CITY", "Smith   Paris ", 14},
      {"UPPER(name)", "SMITH   ", 8},
      {"LOWER(CITY)", "paris ", 6},
      {"TRIM(NAME)+CITY", "SmithParis ", 14},
      {"SUBSTR(NAME,2,3)", "mit", 3},
      {"SUBSTR(NAME,4)", "th   ", 5},
      {"STR(QTY)", "        42", 10},
      {"STR(QTY,10,0)", "        42", 10},
      {"STR(PRICE,6,1)", "  12.5", 6},
      {"STR(QTY,1)", "*", 1},
      {"NAME+STR(QTY,3)", "Smith    42", 11},
      {"'ab'+\"cd\"+[ef]", "abcdef", 6},
      {"LEFT(CITY,2)+RIGHT(NAME,3)", "Pa   ", 5},
      {"ALLTRIM('  x  ')", "x", 5},
  };
  auto fields = Fields();
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    ASSERT_TRUE(Expression::Parse(c.expr, fields, &e).ok()) << c.expr;
    EXPECT_EQ(e->type(), ValueType::kChar) << c.expr;
    EXPECT_EQ(e->Evaluate(kRecord).text, c.text) << c.expr;
    EXPECT_EQ(e->width(), c.width) << c.expr;
  }
}

TEST(ExpressionTest, EvaluatesConditions) {
  struct Case {
    const char* expr;
    bool live;
    bool deleted;
  } cases[] = {
      {"NAME = 'Smi'", true, true},       // inexact: begins with
      {"NAME == 'Smith'", false, false},  // exact: blanks count
      {"TRIM(NAME) == 'Smith'", true, true},
      {"NAME # 'Smi'", false, false},
      {"NAME <> 'Jones'", true, true},
      {"NAME != 'Jones'", true, true},
      {"CITY > 'London'", true, true},
      {"CITY < 'London'", false, false},
      {"QTY >= 42 .AND. QTY <= 42", true, true},
      {"QTY > 42 .OR. PRICE < 13", true, true},
      {"QTY + 8 = 50", true, true},
      {"QTY - 2 = 40", true, true},
      {".NOT. DELETED()", true, false},
      {"DELETED()", false, true},
      {"!DELETED()", true, false},
      {"CITY#'N'.AND.CITY#'M'.AND. .NOT. DELETED()", true, false},
      {"(QTY = 1 .OR. QTY = 42) .AND. .T.", true, true},
      {".F. .OR. -QTY < 0", true, true},
      {"VAL('42') = QTY", true, true},
  };
  auto fields = Fields();
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    ASSERT_TRUE(Expression::Parse(c.expr, fields, &e).ok()) << c.expr;
    EXPECT_EQ(e->type(), ValueType::kBool) << c.expr;
    EXPECT_EQ(e->IsTrue(kRecord), c.live) << c.expr;
    EXPECT_EQ(e->IsTrue(kDeleted), c.deleted) << c.expr;
  }
}

TEST(ExpressionTest, RefusesWhatItCannotParse) {
  const char* bad[] = {
      "",
      "NOSUCH",
      "NAME +",
      "NAME + QTY",
      "SUBSTR(NAME)",
      "FOO(NAME)",
      "NAME = 1",
      "(NAME",
      "NAME CITY",
      "'open",
      "QTY .AND. .T.",
      "UPPER(QTY)",
      "NAME ~ CITY",
      ".NOT. NAME",
      "STR(NAME)",
  };
  auto fields = Fields();
  for (const char* text : bad) {
    std::unique_ptr<Expression> e;
    Status s = Expression::Parse(text, fields, &e);
    EXPECT_TRUE(s.IsInvalidArgument()) << "'" << text << "' gave " << s.ToString();
  }
}

TEST(ExpressionTest, SingleFieldAndLongNames) {
  std::vector<FieldLayout> f(1);
  f[0].desc = {"CONTACT_TY", 'I', 4, 0};
  f[0].offset = 1;
  std::unique_ptr<Expression> e;
  // A long name from a database container matches its first ten characters.
  ASSERT_TRUE(Expression::Parse("contact_type_id", f, &e).ok());
  EXPECT_EQ(e->single_field(), 0);
  EXPECT_EQ(e->type(), ValueType::kNumber);
  std::string rec = std::string(" ") + std::string("\x07\x00\x00\x00", 4);
  EXPECT_EQ(e->Evaluate(rec).number, 7);
}

}  // namespace
}  // namespace vabix::xbase
