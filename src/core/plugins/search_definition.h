#pragma once

#include <string>
#include <string_view>
#include <vector>

// The search definition: the keys of one numbered section of a subject's
// single-search file that a plug-in (or the program, for hand-made searches)
// writes and the runner reads. Every key is read from the file when asked
// for, with an empty default, so a missing key and an empty value are the
// same; a longer value is cut at the key's limit.
namespace vabix {

class CSearch;

// The keys the program reads, each with the most characters it uses. The
// last three say how the answer page is read (docs/plugin_contract.md):
// "Resolve" 1 resolves relative links and decodes character references,
// "Unwrap" names the query parameter of an engine's redirector links, and
// "Format" "feed" reads the answer as RSS or Atom instead of anchors.
enum class DefinitionKey {
  kTitle,
  kServer,
  kScheme,
  kType,
  kUrl,
  kPost,
  kDll,
  kSource,
  kResolve,
  kUnwrap,
  kFormat
};

// "Title", "Server", "Scheme", "Type", "URL", "POST", "DLL", "Source",
// "Resolve", "Unwrap", "Format".
std::string_view DefinitionKeyName(DefinitionKey key);
// 79, 127, 19, 19, 254, 2047, 255, 255, 1, 63, 19.
size_t DefinitionKeyLimit(DefinitionKey key);

// One key of section `section` of `file_path` ("" when missing).
std::string ReadDefinitionValue(const std::string& file_path, std::string_view section,
                                DefinitionKey key);
// The same for the section of `search` in its subject's file.
std::string ReadDefinitionValue(const CSearch& search, DefinitionKey key);

// Every key of a section at once, as the Edit and the plug-in code show it.
struct SearchDefinition {
  std::string title;
  std::string server;
  std::string scheme;
  std::string type;
  std::string url;
  std::string post;
  std::string dll;
  std::string source;
};
SearchDefinition ReadSearchDefinition(const std::string& file_path, std::string_view section);

// Exclusion rules: the values of "E0", "E1", ... (at most 511 characters
// each), the list ending at the first missing key or at a value that is
// exactly "FIN". A present key with an empty value is a rule (one that
// never matches) and does not end the list.
constexpr size_t kMaxExclusionRule = 511;
std::vector<std::string> ReadExclusionRules(const std::string& file_path, std::string_view section);

// Fills `search`'s rule list from its section for the length of one run;
// returns the number of rules.
int LoadExclusionRules(CSearch& search);
// Empties `search`'s rule list.
void FreeExclusionRules(CSearch& search);

// Whether a link is rejected: a rule matches (tried in order; the first
// letter is the kind: "S" the URL contains the text, "M" the URL is the
// text, "T" the title contains the text, "P" the title is the text; exact
// and case-sensitive; any other first letter, or none, never matches), or
// the URL begins with "/".
bool IsExcludedLink(const std::vector<std::string>& rules, std::string_view url,
                    std::string_view title);
bool IsExcludedLink(const CSearch& search, std::string_view url, std::string_view title);

}  // namespace vabix
