/*
 * Reads a search's definition and exclusion rules from its section of the subject's file, and
 * decides from the rules whether a link is rejected. Definition values are read anew on each call,
 * while the rules are kept in the search: LoadExclusionRules must run before links are tested
 * against a search, and FreeExclusionRules drops the list afterwards.
 */
#include "core/plugins/search_definition.h"

#include "core/document/search.h"
#include "core/document/subject.h"
#include "platform/profile.h"

namespace vabix {

namespace {

struct KeyInfo {
  std::string_view name;
  size_t limit;
};

// Indexed by DefinitionKey, so the rows must keep the enum's order: kUrl is 4 and finds "URL" with
// 254. A key added to the enum needs its row at the same place.
constexpr KeyInfo kKeys[] = {
    {"Title", 79}, {"Server", 127}, {"Scheme", 19}, {"Type", 19},   {"URL", 254},   {"POST", 2047},
    {"DLL", 255},  {"Source", 255}, {"Resolve", 1}, {"Unwrap", 63}, {"Format", 19},
};

const KeyInfo& Info(DefinitionKey key) { return kKeys[static_cast<size_t>(key)]; }

// A profile value never holds a line break, so this default tells a missing
// key from an empty one.
constexpr std::string_view kMissing = "\n";

}  // namespace

std::string_view DefinitionKeyName(DefinitionKey key) { return Info(key).name; }

size_t DefinitionKeyLimit(DefinitionKey key) { return Info(key).limit; }

std::string ReadDefinitionValue(const std::string& file_path, std::string_view section,
                                DefinitionKey key) {
  const KeyInfo& info = Info(key);
  // The reader takes a size with room for a terminator, hence limit + 1: 255 for a URL of at most
  // 254 characters.
  return platform::ReadProfileString(file_path, section, info.name, "", info.limit + 1);
}

std::string ReadDefinitionValue(const CSearch& search, DefinitionKey key) {
  return ReadDefinitionValue(search.subject().file_path(), search.section(), key);
}

// Leaves out "Resolve", "Unwrap" and "Format", which have to be asked for one by one with
// ReadDefinitionValue.
SearchDefinition ReadSearchDefinition(const std::string& file_path, std::string_view section) {
  auto read = [&](DefinitionKey key) { return ReadDefinitionValue(file_path, section, key); };
  SearchDefinition def;
  def.title = read(DefinitionKey::kTitle);
  def.server = read(DefinitionKey::kServer);
  def.scheme = read(DefinitionKey::kScheme);
  def.type = read(DefinitionKey::kType);
  def.url = read(DefinitionKey::kUrl);
  def.post = read(DefinitionKey::kPost);
  def.dll = read(DefinitionKey::kDll);
  def.source = read(DefinitionKey::kSource);
  return def;
}

std::vector<std::string> ReadExclusionRules(const std::string& file_path,
                                            std::string_view section) {
  std::vector<std::string> rules;
  // Has no upper bound; a gap ends it. With E0, E1 and E3 present, the missing E2 stops the loop
  // and E3 is not read.
  for (int i = 0;; ++i) {
    std::string value = platform::ReadProfileString(file_path, section, "E" + std::to_string(i),
                                                    kMissing, kMaxExclusionRule + 1);
    if (value == kMissing || value == "FIN") break;
    rules.push_back(std::move(value));
  }
  return rules;
}

int LoadExclusionRules(CSearch& search) {
  // Replaces the old list, so loading twice does not double the rules.
  search.exclusion_rules() = ReadExclusionRules(search.subject().file_path(), search.section());
  return static_cast<int>(search.exclusion_rules().size());
}

void FreeExclusionRules(CSearch& search) {
  search.exclusion_rules().clear();
  // clear() keeps the allocated storage; this asks for it to be given back.
  search.exclusion_rules().shrink_to_fit();
}

bool IsExcludedLink(const std::vector<std::string>& rules, std::string_view url,
                    std::string_view title) {
  for (const std::string& rule : rules) {
    // Needed before the next line, since substr(1) throws on an empty string.
    if (rule.empty()) continue;
    const std::string_view text = std::string_view(rule).substr(1);
    bool match = false;
    switch (rule[0]) {
      case 'S':
        // An empty text is found in any URL, so a rule of just "S" rejects every link; "T" does
        // the same through the title.
        match = url.find(text) != std::string_view::npos;
        break;
      case 'M':
        match = url == text;
        break;
      case 'T':
        match = title.find(text) != std::string_view::npos;
        break;
      case 'P':
        match = title == text;
        break;
      default:
        break;
    }
    if (match) return true;
  }
  // Reached only when no rule matched, so links such as "/help" are rejected even with an empty
  // rule list.
  return !url.empty() && url[0] == '/';
}

bool IsExcludedLink(const CSearch& search, std::string_view url, std::string_view title) {
  return IsExcludedLink(search.exclusion_rules(), url, title);
}

}  // namespace vabix
