/*
 * Holds the engine's texts and joins runs of consecutive entries into a caller's buffer. A long
 * text is split over several ids, and the first unused number after them ends it, so an entry
 * added at that number becomes part of the text.
 */
#include "string_table.h"

#include <cstring>

namespace crawleng {
namespace {

constexpr size_t kScratch = 255;

struct Entry {
  int id;
  std::string_view text;
};

// Lines of the author text are separated by a line feed.
constexpr Entry kEntries[] = {
    {kNameBase, "WebCrawler"},
    {kAuthorBase,
     "Tarnwick Software\n"
     "14 Harbour Lane, Suite 3, Port Arden, ME 04011\n"
     "engines@tarnwick.example\n"
     "(207) 555-0142"},
    {kDescriptionBase,
     "This engine allows searches by document title and content. It is part of the WebCrawler "},
    {kDescriptionBase + 1,
     "project, managed by its founder and run by the university department of computer science "
     "that hosts it, which collects "},
    {kDescriptionBase + 2, "documents from the Web."},
};

}  // namespace

std::string_view LoadEntry(int id) {
  for (const Entry& entry : kEntries) {
    if (entry.id == id) return entry.text.substr(0, kScratch);
  }
  return {};
}

int BuildTextFrom(std::string_view (*entry)(int id), int base, size_t limit, char* buffer) {
  // Set first, so that a missing base entry leaves an empty text.
  buffer[0] = '\0';
  size_t total = 0;
  for (int id = base;; ++id) {
    const std::string_view text = entry(id).substr(0, kScratch);
    if (text.empty()) break;
    // Skipping leaves total unchanged, so the next entry that fits follows directly on the last
    // one copied.
    if (total + text.size() > limit) continue;
    std::memcpy(buffer + total, text.data(), text.size());
    total += text.size();
    buffer[total] = '\0';
  }
  return static_cast<int>(total);
}

int BuildText(int base, size_t limit, char* buffer) {
  return BuildTextFrom(&LoadEntry, base, limit, buffer);
}

}  // namespace crawleng
