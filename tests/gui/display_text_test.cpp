/*
 * Checks the conversion between stored bytes and the text on screen, in both directions. Reading
 * accepts UTF-8 or Windows-1252, while writing gives UTF-8.
 */
#include "gui/app/display_text.h"

#include <gtest/gtest.h>

namespace vabix {
namespace {

// The cases pin three outcomes. Valid UTF-8 is decoded as such; a character cut off at the end,
// like E2 82 without its third byte, is dropped; anything else is read whole as Windows-1252, so
// C0 AF becomes À and ¯.
TEST(DisplayTextTest, ShowsUtf8AndFallsBackToWindows1252) {
  struct Case {
    const char* name;
    std::string bytes;
    QString shown;
  } cases[] = {
      {"ascii", "Home Page", QStringLiteral("Home Page")},
      {"utf8", "Caf\xC3\xA9 \xE2\x82\xAC", QString::fromUtf8("Caf\xC3\xA9 \xE2\x82\xAC")},
      {"cp1252 e acute", "Caf\xE9", QString::fromUtf8("Caf\xC3\xA9")},
      {"cp1252 euro and quotes", "\x80 \x93x\x94",
       QString::fromUtf8("\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D")},
      {"cp1252 unassigned byte", "a\x81", QString::fromUtf8("a\xC2\x81")},
      {"cut character dropped", "ab\xE2\x82", QStringLiteral("ab")},
      {"cut after others dropped", "\xC3\xA9t\xC3", QString::fromUtf8("\xC3\xA9t")},
      {"overlong is not utf8", "\xC0\xAF", QString::fromUtf8("\xC3\x80\xC2\xAF")},
      {"surrogate is not utf8", "\xED\xA0\x80", QString::fromUtf8("\xC3\xAD\xC2\xA0\xE2\x82\xAC")},
      {"empty", "", QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BytesToDisplay(c.bytes), c.shown) << c.name;
  }
}

TEST(DisplayTextTest, TypedTextGoesBackAsUtf8) {
  EXPECT_EQ(DisplayToBytes(QString::fromUtf8("Caf\xC3\xA9")), "Caf\xC3\xA9");
  EXPECT_EQ(BytesToDisplay(DisplayToBytes(QString::fromUtf8("\xE2\x82\xAC 5"))),
            QString::fromUtf8("\xE2\x82\xAC 5"));
}

}  // namespace
}  // namespace vabix
