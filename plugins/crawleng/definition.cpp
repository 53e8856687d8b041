/*
 * Carries one search between its section of the profile file and a SearchRecord. The dialog edits
 * a record that was read and then writes it; WriteGeneralSearch reads, fills and writes in one
 * call, with the keywords taken from its caller. In both cases WriteRecord derives the POST text
 * from the record at that moment, so it agrees with the Keywords, maxHits and And keys.
 */
#include "definition.h"

#include <cstring>

#include "platform/profile.h"
#include "string_table.h"

namespace crawleng {
namespace {

namespace profile = vabix::platform;

}  // namespace

bool ReadRecord(std::string_view file, std::string_view section, SearchRecord* record) {
  if (file.size() > kMaxPath || section.size() > kMaxSection) return false;
  SearchRecord fresh;
  fresh.file = file;
  fresh.section = section;
  // The sizes count the closing NUL, so 80 reads at most 79 characters.
  fresh.title = profile::ReadProfileString(fresh.file, section, "Title", "", 80);
  fresh.keywords = profile::ReadProfileString(fresh.file, section, "Keywords", "", 512);
  fresh.hits = profile::ReadProfileString(fresh.file, section, "maxHits", "500", 12);
  fresh.and_words = profile::ReadProfileInt(fresh.file, section, "And", 1);
  *record = std::move(fresh);
  return true;
}

std::string BuildPostData(const SearchRecord& record) {
  std::string words = record.keywords;
  for (char& c : words) {
    if (c == ' ') c = '+';
  }
  return "searchText=" + words + "&maxHits=" + record.hits +
         (record.and_words != 0 ? "&andOr=and" : "");
}

bool WriteRecord(const SearchRecord& record) {
  const std::string post = BuildPostData(record);
  const std::pair<const char*, std::string_view> keys[] = {
      {"Title", record.title},
      {"Keywords", record.keywords},
      {"Scheme", "http"},
      {"Type", "POST"},
      {"Server", kServer},
      {"URL", kQueryPath},
      {"POST", post},
      {"maxHits", record.hits},
      {"And", record.and_words != 0 ? "1" : "0"},
      {"E0", kQueryPageRule},
  };
  for (const auto& [key, value] : keys) {
    // A failed write stops: the rest would fail the same way, and the
    // caller learns that the definition is incomplete.
    if (!profile::WriteProfileString(record.file, record.section, key, value).ok()) return false;
  }
  return true;
}

bool WriteGeneralSearch(std::string_view file, std::string_view section, char* keywords,
                        int and_words) {
  SearchRecord record;
  // Reading first keeps a stored maxHits; the title, the keywords and the and flag are replaced
  // below.
  if (!ReadRecord(file, section, &record)) return false;
  char name[kNameLimit + 1];
  BuildText(kNameBase, kNameLimit, name);
  // BuildText gives at most 39 characters, so the subtraction below cannot wrap around. For
  // "WebCrawler" the room is 80 - 10 - 1 = 69.
  const size_t name_length = std::strlen(name);
  // Name, hyphen and keywords fit the 80 characters of the title.
  const size_t room = kMaxTitle - name_length - 1;
  if (std::strlen(keywords) > room) keywords[room] = '\0';
  record.title = std::string(name) + "-" + keywords;
  record.keywords = keywords;
  record.and_words = and_words != 0 ? 1 : 0;
  return WriteRecord(record);
}

int HitsChoiceFor(std::string_view stored) {
  for (size_t i = 0; i < std::size(kHitsChoices); ++i) {
    // substr stops at the end of the entry, so a stored text longer than the entry cannot match,
    // and an empty one matches the first entry.
    if (kHitsChoices[i].substr(0, stored.size()) == stored) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace crawleng
