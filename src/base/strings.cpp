/*
 * Trims, folds, compares and cuts text byte by byte. The equality and prefix tests both go through
 * CompareIgnoreCase, which folds with AsciiLower, so bytes outside A to Z must match exactly.
 */
#include "base/strings.h"

#include <algorithm>

namespace vabix {

namespace {
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

void TrimBlanks(std::string& text) {
  // The end is cut first: text of nothing but blanks brings `end` to 0, the second loop does not
  // run and the result is empty.
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

std::string TrimmedCopy(std::string_view text) {
  std::string copy(text);
  TrimBlanks(copy);
  return copy;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // The common part is equal, so the shorter text sorts first: "ab" comes before "ABC".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoreCase(a, b) == 0;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         CompareIgnoreCase(text.substr(0, prefix.size()), prefix) == 0;
}

// The result points into the caller's bytes and is valid only as long as they are.
std::string_view CutTo(std::string_view text, size_t max_len) {
  return text.size() > max_len ? text.substr(0, max_len) : text;
}

}  // namespace vabix
