#include "gui/app/display_text.h"

#include <cstdint>

namespace vabix {
namespace {

// Windows-1252 at 0x80..0x9F; the five unassigned bytes keep their C1 code
// points, as the system's own conversion does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the valid UTF-8 prefix to show, or -1 when the bytes are not
// UTF-8. A truncated last character is left out of the prefix. A lone lead
// byte at the end of otherwise plain ASCII is far more likely a
// Windows-1252 letter ("Caf\xE9") than a cut character, so it is not UTF-8.
long long Utf8Length(std::string_view s) {
  size_t i = 0;
  bool multibyte_seen = false;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return -1;
    }
    for (size_t k = 1; k < len; ++k) {
      if (i + k >= n) {  // cut at the end
        return multibyte_seen || k > 1 ? static_cast<long long>(i) : -1;
      }
      const auto b = static_cast<uint8_t>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return -1;
    }
    i += len;
    multibyte_seen = true;
  }
  return static_cast<long long>(n);
}

}  // namespace

QString BytesToDisplay(std::string_view bytes) {
  const long long utf8 = Utf8Length(bytes);
  if (utf8 >= 0) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(utf8));
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char ch : bytes) {
    const auto c = static_cast<uint8_t>(ch);
    text.append(c >= 0x80 && c < 0xA0 ? QChar(kHighControls[c - 0x80]) : QChar(c));
  }
  return text;
}

std::string DisplayToBytes(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace vabix
