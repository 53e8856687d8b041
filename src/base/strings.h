#pragma once

#include <string>
#include <string_view>

// Byte-string helpers. Text is handled as single bytes; case folding is
// ASCII only, as the stored files expect.
namespace vabix {

// Removes tab, line feed, carriage return and blank from both ends.
void TrimBlanks(std::string& text);
std::string TrimmedCopy(std::string_view text);

char AsciiLower(char c);
char AsciiUpper(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
// <0, 0, >0 as a case-insensitive byte comparison.
int CompareIgnoreCase(std::string_view a, std::string_view b);

// The text cut to at most `max_len` bytes.
std::string_view CutTo(std::string_view text, size_t max_len);

}  // namespace vabix
