/*
 * Checks that xBase expressions parse, evaluate and turn numbers into text as expected, on small
 * tables built in memory. Most tests walk a list of cases, parse each expression against a field
 * layout, then run it on fixed-width record strings. Character results are read through both
 * Evaluate and AppendText, which must agree, and conditions through both IsTrue and Evaluate. An
 * Expression has a pointer to a field vector, so each test declares its vector before the
 * expressions and keeps it alive as long as they are. The last two tests call the number
 * formatting and reading functions directly, with no expression.
 */
#include "xbase/expression.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vabix::xbase {
namespace {

// Fields laid out one after another behind the record's deletion mark.
std::vector<FieldLayout> Layout(const std::vector<FieldDesc>& descs) {
  std::vector<FieldLayout> fields(descs.size());
  // Byte 0 of a record is the deletion mark, so the first field starts at 1. For widths 8, 6, 5
  // and 7 the offsets become 1, 9, 15 and 20, and a record is 27 bytes.
  int offset = 1;
  for (size_t i = 0; i < descs.size(); ++i) {
    fields[i].desc = descs[i];
    fields[i].offset = offset;
    offset += descs[i].width;
  }
  return fields;
}

// NAME C(8), CITY C(6), QTY N(5), PRICE N(7,2); a record with a live mark.
std::vector<FieldLayout> Fields() {
  return Layout(
      {{"NAME", 'C', 8, 0}, {"CITY", 'C', 6, 0}, {"QTY", 'N', 5, 0}, {"PRICE", 'N', 7, 2}});
}
// The blanks count: NAME is bytes 1-8, CITY 9-14, QTY 15-19 and PRICE 20-26. Adding or dropping
// one blank shifts every field after it.
const std::string kRecord = " Smith   Paris    42  12.50";
// Differs from kRecord only in byte 0, so a different result on the two can come only from reading
// the deletion mark.
const std::string kDeleted = "*Smith   Paris    42  12.50";

// The expected width is the most the result may take, not the length of this text. TRIM(NAME)+CITY
// gives 11 bytes here but has width 8 + 6 = 14. SUBSTR(NAME,9,2) starts past the 8 bytes of NAME
// and yields nothing, yet still adds 2 to the width. A start of 0 acts as 1. STR defaults to width
// 10 and no decimals, so 12.50 becomes 13, and a number too wide for its field becomes asterisks.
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
      {"STR(PRICE)", "        13", 10},
      {"STR(PRICE,4,0)", "  13", 4},
      {"STR(QTY,1)", "*", 1},
      {"NAME+STR(QTY,3)", "Smith    42", 11},
      {"'ab'+\"cd\"+[ef]", "abcdef", 6},
      {"LEFT(CITY,2)+RIGHT(NAME,3)", "Pa   ", 5},
      {"ALLTRIM('  x  ')", "x", 5},
      {"SUBSTR(NAME,9,2)+CITY", "Paris ", 8},
      {"SUBSTR(NAME,0,2)", "Sm", 2},
      {"SUBSTR(NAME+CITY,7,4)", "  Pa", 4},
      {"STR(-QTY,4)", " -42", 4},
  };
  auto fields = Fields();
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    // An assertion rather than an expectation, because the lines below dereference e.
    ASSERT_TRUE(Expression::Parse(c.expr, fields, &e).ok()) << c.expr;
    EXPECT_EQ(e->type(), ValueType::kChar) << c.expr;
    EXPECT_EQ(e->Evaluate(kRecord).text, c.text) << c.expr;
    // Keys are built in place; they must say what Evaluate says.
    std::string appended = "<";
    // The string already holds "<", so this also shows that AppendText adds to its output instead
    // of replacing it.
    e->AppendText(kRecord, &appended);
    EXPECT_EQ(appended, std::string("<") + c.text) << c.expr;
    EXPECT_EQ(e->width(), c.width) << c.expr;
  }
}

// Keys of the usual shapes follow a plan made at Parse; it must give the
// tree's text byte for byte, on blank fields, at every width, for negative,
// large and unreadable numbers. Other shapes take the tree.
TEST(ExpressionTest, PlannedKeysAreTheEvaluatedText) {
  // NAME C(8), CITY C(6), QTY N(5), PRICE N(7,2), BIG N(20), BORN D(8).
  std::vector<FieldLayout> fields = Layout({{"NAME", 'C', 8, 0},
                                            {"CITY", 'C', 6, 0},
                                            {"QTY", 'N', 5, 0},
                                            {"PRICE", 'N', 7, 2},
                                            {"BIG", 'N', 20, 0},
                                            {"BORN", 'D', 8, 0}});
  // A record from each field's bytes, cut or blank-padded to its width.
  auto record = [&](char mark, std::vector<std::string> values) {
    std::string r(1, mark);
    // Indexes values by field without a bounds check, so each call must pass one value per field,
    // six here.
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string v = values[i];
      v.resize(static_cast<size_t>(fields[i].desc.width), ' ');
      r += v;
    }
    return r;
  };
  // The rows cover blank fields, bytes above 0x7f, fields filled to the last byte, number text
  // that overflows a double or reads "nan", negative zero, and integers above 2^53 that a double
  // cannot hold exactly. The last NAME has the characters just outside the letter ranges: @ and [
  // around A-Z, ` and { around a-z.
  const std::string records[] = {
      record(' ', {"Smith", "Paris", "   42", "  12.50", "                 123", "19991231"}),
      record(' ', {"", "", "", "", "", ""}),
      record('*', {"\xc9mile", "Z\xfcrich", "  -42", "-12.345", "-9999999999999999999", ""}),
      record(' ', {"ABCDEFGH", "IJKLMN", "99999", "9999.99", "12345678901234567890", "20240229"}),
      record(' ', {"a", "b", "1e999", "    nan", "                  -0", "00000000"}),
      record(' ', {"x", "y", "   -0", " -0.005", "   12345678901234567", "x"}),
      record(' ', {"", "", "-9999", "-999.99", "  123456789012345678", ""}),
      record(' ', {"aZ@[`{zA", "mIxEd\x7f", "00042", "0000.50", "+5", "2024"}),
  };
  // A slice may cut across parts and still be planned: SUBSTR(STR(QTY,10)+NAME,8,5) takes the last
  // 3 bytes of the number and the first 2 of NAME, " 42Sm" on the first record. A computed
  // argument, as in STR(-QTY,4), or a bound read from a field leaves the expression to the tree.
  struct Case {
    const char* expr;
    bool planned;
  } cases[] = {
      {"NAME", true},
      {"NAME+CITY", true},
      {"CITY + NAME", true},
      {"NAME+CITY+NAME", true},
      {"SUBSTR(NAME,2,3)", true},
      {"SUBSTR(NAME,4)", true},
      {"SUBSTR(NAME,0,2)", true},
      {"SUBSTR(NAME,9,2)+CITY", true},
      {"SUBSTR(NAME+CITY,7,4)", true},
      {"SUBSTR(NAME,2,99999999999)", true},
      {"SUBSTR(SUBSTR(NAME+CITY,3),2,4)", true},
      {"SUBSTR('hello'+NAME,3,6)", true},
      {"SUBSTR(STR(QTY,10)+NAME,8,5)", true},
      {"SUBSTR(STR(PRICE,9,3),2,6)+CITY", true},
      {"'ab'+NAME+[cd]", true},
      {"''+NAME", true},
      {"STR(QTY)", true},
      {"STR(QTY,10,0)", true},
      {"STR(QTY,3)", true},
      {"STR(QTY,1)", true},
      {"STR(PRICE)", true},
      {"STR(PRICE,6,1)", true},
      {"STR(PRICE,4,3)", true},
      {"STR(PRICE,10,2)", true},
      {"STR(BIG,20)", true},
      {"STR(BIG,25,3)", true},
      {"STR(BIG,255,250)", true},
      {"STR(QTY,10,3000000000)", true},
      {"STR(2.5,3)", true},
      {"STR(7)", true},
      {"NAME+STR(QTY,3)+CITY", true},
      {"CITY+STR(BIG,20,0)", true},
      {"UPPER(NAME)", false},
      {"SUBSTR(UPPER(NAME+CITY),4,8)", false},
      {"TRIM(NAME)+CITY", false},
      {"STR(-QTY,4)", false},
      {"STR(QTY+1,4)", false},
      {"STR(QTY,QTY)", false},
      {"SUBSTR(NAME,QTY,2)", false},
      {"LEFT(NAME,3)+CITY", false},
      {"DTOS(BORN)+NAME", false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    ASSERT_TRUE(Expression::Parse(c.expr, fields, &e).ok()) << c.expr;
    // Checked apart from the text, because an expression that lost its plan would still produce
    // the right text through the tree.
    EXPECT_EQ(e->planned(), c.planned) << c.expr;
    for (const std::string& r : records) {
      // Evaluate is the reference here. This test proves only that the two ways agree; the literal
      // texts are pinned in EvaluatesTextExpressions.
      const std::string text = e->Evaluate(r).text;
      std::string appended = "<";
      e->AppendText(r, &appended);
      EXPECT_EQ(appended, "<" + text) << c.expr << " on [" << r << "]";
    }
  }
}

// With = the right side need only be a prefix of the left, so NAME = 'Smi' holds and an empty
// right side matches any text, while # and its synonyms negate that. Operators also have to bind
// in the right order: in .F. .OR. -QTY < 0 the minus goes first, then the comparison, then .OR.,
// giving -42 < 0.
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
      {"'Smi' = NAME", false, false},  // the shorter side is padded
      {"UPPER(NAME) = 'SMITH'", true, true},
      {"CITY = ''", true, true},
  };
  auto fields = Fields();
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    ASSERT_TRUE(Expression::Parse(c.expr, fields, &e).ok()) << c.expr;
    EXPECT_EQ(e->type(), ValueType::kBool) << c.expr;
    EXPECT_EQ(e->IsTrue(kRecord), c.live) << c.expr;
    // Only the cases that call DELETED() expect a different answer here than on the live record.
    EXPECT_EQ(e->IsTrue(kDeleted), c.deleted) << c.expr;
    // A filter's quick test and a full evaluation agree.
    EXPECT_EQ(e->Evaluate(kRecord).truth, c.live) << c.expr;
    EXPECT_EQ(e->Evaluate(kDeleted).truth, c.deleted) << c.expr;
  }
}

// The cases cover missing operands and arguments, unknown names, unclosed quotes and parentheses,
// trailing text and type mismatches. Types are settled at Parse, so NAME + QTY is refused before
// any record is read.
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
  // "contact_type_id" cut to ten characters is "contact_ty", which equals this name once case is
  // ignored.
  f[0].desc = {"CONTACT_TY", 'I', 4, 0};
  f[0].offset = 1;
  std::unique_ptr<Expression> e;
  // A long name from a database container matches its first ten characters.
  ASSERT_TRUE(Expression::Parse("contact_type_id", f, &e).ok());
  EXPECT_EQ(e->single_field(), 0);
  EXPECT_EQ(e->type(), ValueType::kNumber);
  // An 'I' field holds a 4-byte little-endian binary integer, so 07 00 00 00 reads as 7. The
  // explicit length 4 is needed because the literal contains zero bytes, at which the string would
  // otherwise end.
  std::string rec = std::string(" ") + std::string("\x07\x00\x00\x00", 4);
  EXPECT_EQ(e->Evaluate(rec).number, 7);
}

// Numbers used as widths, positions and counts are bounded before they are
// cast, whatever their size (a literal, VAL() of any text, a field).
TEST(ExpressionTest, HugeNumbersAsWidthsAndPositionsAreBounded) {
  // A literal bound sets the width at Parse, capped at 255 for STR and 1 << 20 for SUBSTR. A bound
  // from VAL() does not, so the width falls back to STR's 10 or the source's 8. A null text means
  // that no particular text is pinned, only that both ways of evaluating agree.
  struct Case {
    const char* expr;
    bool parses;
    const char* text;  // evaluated on kRecord, when it parses
    int width;
  } cases[] = {
      {"STR(QTY,2147483648)", true, nullptr, 255},
      {"STR(QTY,1000000000000000000000000)", true, nullptr, 255},
      {"STR(QTY,0)", true, "*", 1},
      {"STR(QTY,10,3000000000)", true, "**********", 10},
      {"STR(QTY,VAL('1e10'))", true, nullptr, 10},
      {"STR(QTY,VAL('1e10'),VAL('-1e300'))", true, nullptr, 10},
      {"SUBSTR(NAME,VAL('1e300'))", true, "", 8},
      {"SUBSTR(NAME,VAL('-1e300'),3)", true, "Smi", 3},
      {"SUBSTR(NAME,1,VAL('1e300'))", true, "Smith   ", 8},
      {"SUBSTR(NAME,2,99999999999)", true, "mith   ", 1 << 20},
      {"LEFT(NAME,VAL('1e300'))", true, "Smith   ", 8},
      {"LEFT(NAME,3000000000)", true, "Smith   ", 8},
      {"RIGHT(NAME,VAL('1e300'))", true, "Smith   ", 8},
      {"RIGHT(NAME,VAL('-1e300'))", true, "", 8},
      {"SUBSTR(NAME,1,2000000000)+SUBSTR(NAME,1,2000000000)", false, nullptr, 0},
  };
  auto fields = Fields();
  for (const Case& c : cases) {
    std::unique_ptr<Expression> e;
    Status s = Expression::Parse(c.expr, fields, &e);
    ASSERT_EQ(s.ok(), c.parses) << c.expr << ": " << s.ToString();
    // A refused expression leaves nothing to evaluate, so the case ends here.
    if (!c.parses) continue;
    EXPECT_EQ(e->width(), c.width) << c.expr;
    const std::string text = e->Evaluate(kRecord).text;
    std::string appended;
    e->AppendText(kRecord, &appended);
    EXPECT_EQ(appended, text) << c.expr;
    // Comparing a std::string with a null pointer is undefined, hence the test first.
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.expr;
    }
  }
}

TEST(ExpressionTest, NestingIsBounded) {
  auto fields = Fields();
  std::unique_ptr<Expression> e;
  // 80 levels must parse and the 5000 below must not; the exact limit between them is left open.
  for (int depth : {1, 80}) {
    std::string text = std::string(static_cast<size_t>(depth), '(') + "QTY" +
                       std::string(static_cast<size_t>(depth), ')') + " > 1";
    EXPECT_TRUE(Expression::Parse(text, fields, &e).ok()) << depth;
    EXPECT_TRUE(e->IsTrue(kRecord));
  }
  for (const std::string& open : {std::string("("), std::string("-"), std::string(".NOT.")}) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += open;
    Status s = Expression::Parse(text + "QTY", fields, &e);
    EXPECT_TRUE(s.IsInvalidArgument()) << open;
    // The status code alone would not do: 5000 unclosed parentheses or a .NOT. on a number are
    // InvalidArgument anyway. The message shows that depth was the reason.
    EXPECT_NE(s.message().find("nested too deeply"), std::string::npos) << s.ToString();
  }
}

// Halves round away from zero, at every number of decimals; values that
// are not exact halves round to the nearer one as they are.
TEST(NumberTextTest, HalvesRoundAwayFromZero) {
  // The halves are exact in binary, so they are true ties: 0.125 to 2 decimals is 12.5 hundredths
  // and becomes 0.13. 2.4999 and 2.5001 lie on either side of a tie and must not be treated as
  // one.
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } cases[] = {
      {0.5, 1, 0, "1"},
      {2.5, 1, 0, "3"},
      {-2.5, 2, 0, "-3"},
      {3.5, 1, 0, "4"},
      {0.125, 4, 2, "0.13"},
      {-0.125, 5, 2, "-0.13"},
      {0.25, 3, 1, "0.3"},
      {1234.5, 6, 0, "  1235"},
      {0.0625, 6, 3, " 0.063"},
      {2.4999, 1, 0, "2"},
      {2.5001, 1, 0, "3"},
      {0.124, 4, 2, "0.12"},
      {12.345678, 8, 4, " 12.3457"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, c.width, c.decimals), c.text)
        << c.value << " to " << c.decimals << " decimals";
  }
}

// Number text is written and read without printf and strtod where it can be;
// the results must be theirs (but for exact halves, which xBase rounds away
// from zero where printf rounds them to even).
TEST(NumberTextTest, AgreesWithPrintfAndStrtod) {
  const double values[] = {0,    7,   -7,  42,   1234567890, 9999999999, 12345678901, -123456789,
                           -0.0, 0.5, 2.5, -1.5, 1e15,       1e16,       123.456};
  for (double v : values) {
    for (int width : {1, 4, 10, 12, 20}) {
      char want[400];
      // Rounding before printing takes the ties away from printf: 2.5 becomes 3 first, where
      // "%.0f" on 2.5 itself would give 2.
      int n = std::snprintf(want, sizeof want, "%*.*f", width, 0, std::round(v));
      // n is the length the number needs, even beyond the width, since printf never cuts to a
      // width. 1234567890 in width 4 gives n = 10 and so "****".
      std::string expect = n > width ? std::string(static_cast<size_t>(width), '*') : want;
      EXPECT_EQ(FormatNumber(v, width, 0), expect) << v << " in " << width;
      // The cast drops the fraction, so -1.5 is tested as -1. Values such as 1e16 need a 64-bit
      // long.
      long l = static_cast<long>(v);
      n = std::snprintf(want, sizeof want, "%*ld", width, l);
      expect = n > width ? std::string(static_cast<size_t>(width), '*') : want;
      EXPECT_EQ(FormatLong(l, width), expect) << l << " in " << width;
    }
  }
  // LONG_MIN has no positive counterpart, so it cannot simply be negated to get its digits. With a
  // 64-bit long it takes 20 characters and LONG_MAX 19, which is why the widths include 19, 20 and
  // 21. At width 0 the expected text is empty, as zero asterisks are written.
  const long longs[] = {LONG_MIN, LONG_MIN + 1, LONG_MAX, -1, 99, 100, -100, 1000000000};
  for (long l : longs) {
    for (int width : {0, 1, 2, 3, 10, 19, 20, 21}) {
      char want[400];
      int n = std::snprintf(want, sizeof want, "%*ld", width, l);
      const std::string expect = n > width ? std::string(static_cast<size_t>(width), '*') : want;
      EXPECT_EQ(FormatLong(l, width), expect) << l << " in " << width;
    }
  }
  FieldLayout n;
  n.desc = {"N", 'N', 20, 0};
  // Plain integers, signed and padded, are mixed with text that strtod reads only in part or not
  // at all: "12 34" is 12, while "- 1" and "x1" are 0. "0x10" is hexadecimal, 16. The 19-digit
  // number exceeds what a double holds exactly, so its rounding must match too.
  const char* texts[] = {"",
                         "   ",
                         "42",
                         "  42",
                         "  -42  ",
                         "+7",
                         "-",
                         "- 1",
                         "12 34",
                         "1.5",
                         " -0",
                         "1e3",
                         "1234567890123456789",
                         "123456789012345",
                         "x1",
                         "0x10"};
  for (const char* t : texts) {
    double want = std::strtod(t, nullptr);
    double got = FieldNumber(n, t);
    EXPECT_EQ(got, want) << "'" << t << "'";
    // -0.0 equals 0.0, so the comparison above cannot tell them apart; " -0" must keep its sign.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << "'" << t << "'";
  }
}

}  // namespace
}  // namespace vabix::xbase
