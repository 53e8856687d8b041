#pragma once

#include <cstddef>
#include <string_view>

// The engine's texts, kept as numbered entries the way a resource string
// table keeps them, and the rule that builds an answer from consecutive
// entries.
namespace crawleng {

inline constexpr int kNameBase = 301;
inline constexpr int kAuthorBase = 401;
inline constexpr int kDescriptionBase = 601;

// Limits of the texts built from the table, in characters.
inline constexpr size_t kNameLimit = 39;
inline constexpr size_t kTextLimit = 5120;

// The entry `id`, at most 255 characters (the scratch size entries are read
// into); empty when there is none.
std::string_view LoadEntry(int id);

// Builds a text from the entries `base`, `base` + 1, ... up to the first
// missing one into `buffer`, which holds at least `limit` + 1 bytes. An
// entry that would take the text past `limit` characters is skipped and the
// next one is tried, so a later, shorter entry may still fit. Returns the
// number of characters written; the buffer always ends with a NUL.
int BuildText(int base, size_t limit, char* buffer);

// The same with the table as an argument, for the tests of the rule:
// `entry(id)` gives an entry or an empty text.
int BuildTextFrom(std::string_view (*entry)(int id), int base, size_t limit, char* buffer);

}  // namespace crawleng
