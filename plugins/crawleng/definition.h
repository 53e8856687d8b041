#pragma once

#include <string>
#include <string_view>

// The search this engine writes: the working record, how it is read from
// and written to its section of the subject's single-search file, and the
// search built from keywords alone.
namespace crawleng {

// The query service's host.
inline constexpr char kServer[] = "www.webcrawler.com";
inline constexpr char kQueryPath[] = "/cgi-bin/WebQuery";
// Every link back into the service's own query page is stored as rejected.
inline constexpr char kQueryPageRule[] = "SWebCrawler/WebQuery.html";

// Longest values the record keeps, in characters.
inline constexpr size_t kMaxPath = 512;
inline constexpr size_t kMaxSection = 80;
inline constexpr size_t kMaxTitle = 80;      // read: 79
inline constexpr size_t kMaxKeywords = 512;  // read: 511
inline constexpr size_t kMaxHits = 15;       // read: 11

struct SearchRecord {
  std::string file;      // the subject's single-search file
  std::string section;   // the search number
  std::string title;     // "Title"
  std::string keywords;  // "Keywords", words separated by blanks
  std::string hits;      // "maxHits", a decimal number as text
  int and_words = 1;     // "And": 1 when every word must appear
};

// A record for `file` and `section` with the keys of that section read in:
// Title (79, default empty), Keywords (511, empty), maxHits (11, "500"),
// And (integer, 1). Returns false, leaving the record as it is, when the
// path is longer than 512 or the section longer than 80 characters: a cut
// path would name another file.
bool ReadRecord(std::string_view file, std::string_view section, SearchRecord* record);

// "searchText=%s&maxHits=%s%s": the keywords with every blank turned into
// "+" (nothing else is encoded), the hits text, and "&andOr=and" when the
// and flag is set.
std::string BuildPostData(const SearchRecord& record);

// Writes all ten keys in their order: Title, Keywords, Scheme, Type,
// Server, URL, POST, maxHits, And, E0. Returns whether every write
// succeeded.
bool WriteRecord(const SearchRecord& record);

// DOGENERALSEARCH: the section's stored keys are read, the title becomes
// the engine's name, "-" and the keywords, the keywords in `keywords` (a
// NUL-terminated buffer the caller owns) are first cut so that the title
// holds at most 80 characters, and the record is written with `and_words`.
// Returns whether the definition was written.
bool WriteGeneralSearch(std::string_view file, std::string_view section, char* keywords,
                        int and_words);

// The dialog's rules.

// The entries of the Hits list, in their order.
inline constexpr std::string_view kHitsChoices[] = {"10", "25", "100", "500"};

// The Hits entry shown for a stored hits text: the first that begins with
// it; -1 when none does.
int HitsChoiceFor(std::string_view stored);

// OK is enabled exactly while the title is not empty.
inline bool OkEnabled(std::string_view title) { return !title.empty(); }

}  // namespace crawleng
