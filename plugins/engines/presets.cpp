/*
 * Holds the table of engines and turns one row of it plus a search record into the key and value
 * pairs of a search definition. The keywords are split at blanks, each word is brought to UTF-8
 * and percent-encoded, and the joined query replaces {q} in the URL and the form data.
 * BuildDefinition does this without touching a file; WriteDefinition stores its result in a
 * profile section, and WriteGeneralSearch first shortens the keywords until BuildDefinition
 * accepts them. The only state kept between calls is the constant preset table.
 */
#include "presets.h"

#include <cctype>
#include <cstring>

#include "platform/profile.h"

namespace engines {

namespace {

namespace profile = vabix::platform;

// What the program reads of each key (docs/plugin_contract.md).
constexpr size_t kMaxTitle = 79;
// Counted in bytes of the finished path and query, after encoding: one "é" takes six of them
// (%C3%A9). Scheme and server are not included.
constexpr size_t kMaxUrl = 254;
constexpr size_t kMaxPost = 2047;
constexpr size_t kMaxServer = 127;
constexpr size_t kMaxKeywords = 511;
constexpr size_t kMaxTemplate = 511;

const char kWikipediaDescription[] =
    "Wikipedia's full-text search of the English articles. Each article found is a result; "
    "the links of Wikipedia's own pages (help, portals, special pages, sister projects) are "
    "rejected.";

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. The rows are filled by position in the order of Preset's fields. {q} stands in the form
// data of DDGHTML, in the URL of the other fixed presets, and nowhere in the request fields of
// FEEDPAGE, whose URL comes from the user.
const std::vector<Preset>& Presets() {
  static const std::vector<Preset> presets = {
      {"DDGHTML",
       "DuckDuckGo (HTML)",
       "DuckDuckGo's HTML interface, the form its page without scripts posts. The links of "
       "its redirector are stored as the pages they lead to; DuckDuckGo's own links and ads "
       "are rejected.",
       "https",
       "html.duckduckgo.com",
       "POST",
       "/html/",
       "q={q}",
       QueryForm::kWords,
       "1",
       "uddg",
       "",
       {"Sduckduckgo.com"}},
      {"BINGRSS",
       "Bing (RSS)",
       "Bing's web search answered as an RSS feed (format=rss): each item is a result.",
       "https",
       "www.bing.com",
       "GET",
       "/search?q={q}&format=rss",
       "",
       QueryForm::kWords,
       "",
       "",
       "feed",
       {"Sbing.com/search", "Sgo.microsoft.com/"}},
      {"GNEWS",
       "Google News (RSS)",
       "Google News searched through its RSS interface, in English for the United States: "
       "each item is a news article.",
       "https",
       "news.google.com",
       "GET",
       "/rss/search?q={q}&hl=en-US&gl=US&ceid=US:en",
       "",
       QueryForm::kWords,
       "",
       "",
       "feed",
       {"Snews.google.com/rss/search", "Snews.google.com/search"}},
      {"WIKIPEDIA",
       "Wikipedia (full text)",
       kWikipediaDescription,
       "https",
       "en.wikipedia.org",
       "GET",
       "/w/index.php?search={q}&title=Special%3ASearch&profile=default&fulltext=1&ns0=1",
       "",
       QueryForm::kWords,
       "1",
       "",
       "",
       {"S/w/index.php",       "S/wiki/Special:",     "S/wiki/Wikipedia:",
        "S/wiki/Help:",        "S/wiki/Portal:",      "S/wiki/Main_Page",
        "S/wiki/Talk:",        "S/wiki/User:",        "S/wiki/Category:",
        "S/wiki/File:",        "S/wiki/Template:",    "S#",
        "Sen.m.wikipedia.org", "Swikimedia.org",      "Swikimediafoundation.org",
        "Swikidata.org",       "Smediawiki.org",      "Swiktionary.org",
        "Swikiquote.org",      "Swikisource.org",     "Swikibooks.org",
        "Swikinews.org",       "Swikiversity.org",    "Swikivoyage.org",
        "Swikifunctions.org",  "Screativecommons.org"}},
      {"ARXIV",
       "arXiv (Atom)",
       "arXiv's query interface, answered as an Atom feed: each entry is a paper, stored with "
       "its abstract page.",
       "https",
       "export.arxiv.org",
       "GET",
       "/api/query?search_query={q}&start=0&max_results=50",
       "",
       QueryForm::kArxiv,
       "",
       "",
       "feed",
       {"Sarxiv.org/api/"}},
      {"FEEDPAGE",
       "Feed or page",
       "Any feed or page whose address holds the keywords: give a URL template with {q} where "
       "the keywords go (a SearXNG instance's RSS output, a site's own search, a plain feed) "
       "and say whether the answer is a feed. Links are resolved against the page; links back "
       "to the template's own page are rejected.",
       "",
       "",
       "GET",
       "",
       "",
       QueryForm::kWords,
       "1",
       "",
       "",
       {},
       true},
  };
  return presets;
}

// The match is exact, including case. The result points into the static table and must not be
// freed.
const Preset* FindPreset(std::string_view id) {
  for (const Preset& p : Presets()) {
    if (id == p.id) return &p;
  }
  return nullptr;
}

namespace {

// The characters of Windows-1252 from 0x80 to 0x9F (0 where it has none).
constexpr unsigned kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The lead byte gives the number of continuation bytes to expect. Stray continuation bytes, 0xC0,
// 0xC1 and everything above 0xF4 match no range and end in the last branch. Empty text counts as
// UTF-8.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else if (c >= 0x80) {
      return false;
    }
    if (text.size() - i < more + 1) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

// The choice is made for the whole text, not byte by byte: in "caf\xE9 \x80" the 0xE9 announces
// two continuation bytes but a blank follows, so all of it is read as Windows-1252 and gives C3 A9
// for 0xE9 and E2 82 AC for 0x80.
std::string ToUtf8(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned code = c < 0x80 ? c : c < 0xA0 ? kCp1252[c - 0x80] : c;
    // Zero marks a byte Windows-1252 leaves undefined, such as 0x81; a NUL in the text ends up
    // here as well.
    if (code == 0) code = '?';
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      // Three bytes are enough, as the largest code in the table is 0x2122.
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The views point into `text`, which has to outlive them. Runs of blanks and tabs yield no empty
// words, and text of blanks alone yields an empty list.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// The search goes on behind the inserted value, so a value that itself contains the token is not
// expanded again. `token` must not be empty.
std::string Replace(std::string text, std::string_view token, std::string_view value) {
  for (size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
  return text;
}

bool HasBlankOrControl(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return true;
  }
  return false;
}

// "https://host:port/path?q" split into scheme, host text and path.
bool SplitTemplate(std::string_view url, std::string* scheme, std::string* server,
                   std::string* path) {
  const size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  std::string lower(url.substr(0, colon));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "http" && lower != "https") return false;
  std::string_view rest = url.substr(colon + 3);
  // The host ends at the first "/" or "?", or with the text if there is neither. "h.example?q={q}"
  // gives the host "h.example" and the path "?q={q}", which gets a leading "/" below.
  const size_t slash = rest.find_first_of("/?");
  std::string_view host = rest.substr(0, slash);
  if (host.empty() || host.find('@') != std::string_view::npos || host.size() > kMaxServer) {
    return false;
  }
  *scheme = lower;
  *server = std::string(host);
  *path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (!path->empty() && path->front() == '?') path->insert(0, "/");
  return true;
}

// Shortens `text` to at most `limit` bytes without splitting a UTF-8 character: while the first
// byte to be dropped is a continuation byte, the cut moves back. "é" (C3 A9) with limit 1 becomes
// empty.
void CutAtCharacter(std::string* text, size_t limit) {
  if (text->size() <= limit) return;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  text->resize(cut);
}

}  // namespace

std::string EncodeQueryText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : ToUtf8(text)) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Words are encoded one at a time, so the joining "+", "OR" and "all:" stay literal while a "+"
// the user typed becomes %2B. No words give an empty query, which BuildDefinition refuses.
std::string BuildQuery(QueryForm form, std::string_view keywords, bool all_words) {
  std::vector<std::string_view> words = Words(keywords);
  std::string query;
  for (size_t i = 0; i < words.size(); ++i) {
    if (form == QueryForm::kArxiv) {
      if (i > 0) query += all_words ? "+AND+" : "+OR+";
      query += "all:" + EncodeQueryText(words[i]);
    } else {
      if (i > 0) query += all_words ? "+" : "+OR+";
      query += EncodeQueryText(words[i]);
    }
  }
  return query;
}

SearchRecord ReadRecord(const std::string& file, const std::string& section) {
  SearchRecord record;
  record.file = file;
  record.section = section;
  record.title = profile::ReadProfileString(file, section, "Title", "", kMaxTitle + 1);
  record.keywords = profile::ReadProfileString(file, section, "Keywords", "", kMaxKeywords + 1);
  // A missing "And" counts as all words; any non-zero value becomes 1.
  record.all_words = profile::ReadProfileInt(file, section, "And", 1) != 0 ? 1 : 0;
  record.url_template = profile::ReadProfileString(file, section, "Template", "", kMaxTemplate + 1);
  record.feed = profile::ReadProfileInt(file, section, "Feed", 0) != 0;
  return record;
}

bool BuildDefinition(const Preset& preset, const SearchRecord& record,
                     std::vector<std::pair<std::string, std::string>>* keys, std::string* error) {
  // Cleared first, and filled only after the last check, so a refused record leaves `keys` empty.
  keys->clear();
  const std::string query = BuildQuery(preset.form, record.keywords, record.all_words != 0);
  if (query.empty()) {
    *error = "The search has no keywords.";
    return false;
  }
  std::string scheme = preset.scheme, server = preset.server, url = preset.url;
  std::vector<std::string> rules(preset.rules.begin(), preset.rules.end());
  std::string format = preset.format;
  if (preset.user_template) {
    // {q} is looked for twice: the address as a whole may hold it in the host alone, and then the
    // path left after the split has none and the template is refused.
    if (HasBlankOrControl(record.url_template) ||
        record.url_template.find("{q}") == std::string::npos ||
        !SplitTemplate(record.url_template, &scheme, &server, &url) ||
        url.find("{q}") == std::string::npos) {
      *error = "The URL template must be an http or https address with {q} where the keywords go.";
      return false;
    }
    // Links back to the template's own page (other pages of the answer).
    rules.push_back("S" + scheme + "://" + server + url.substr(0, url.find_first_of("?{")));
    format = record.feed ? "feed" : "";
  }
  url = Replace(url, "{q}", query);
  const std::string post = Replace(preset.post, "{q}", query);
  if (url.size() > kMaxUrl || post.size() > kMaxPost) {
    *error = "The keywords make a request longer than the program reads.";
    return false;
  }
  keys->emplace_back("Title", record.title);
  keys->emplace_back("Keywords", record.keywords);
  keys->emplace_back("And", record.all_words != 0 ? "1" : "0");
  if (preset.user_template) {
    keys->emplace_back("Template", record.url_template);
    keys->emplace_back("Feed", record.feed ? "1" : "0");
  }
  keys->emplace_back("Scheme", scheme);
  keys->emplace_back("Type", preset.type);
  keys->emplace_back("Server", server);
  keys->emplace_back("URL", url);
  keys->emplace_back("POST", post);
  keys->emplace_back("Resolve", preset.resolve);
  keys->emplace_back("Unwrap", preset.unwrap);
  keys->emplace_back("Format", format);
  // Numbered without gaps from E0, since the FIN behind the last rule is what ends the list:
  // BINGRSS writes E0, E1 and FIN as E2.
  for (size_t i = 0; i < rules.size(); ++i) keys->emplace_back("E" + std::to_string(i), rules[i]);
  // A definition written before with more rules loses the rest.
  keys->emplace_back("E" + std::to_string(rules.size()), "FIN");
  return true;
}

// Everything is built before the first write, so a refused record changes nothing in the file. A
// failing write ends the loop, with the keys before it already stored.
bool WriteDefinition(const Preset& preset, const SearchRecord& record, std::string* error) {
  std::vector<std::pair<std::string, std::string>> keys;
  if (!BuildDefinition(preset, record, &keys, error)) return false;
  for (const auto& [key, value] : keys) {
    if (!profile::WriteProfileString(record.file, record.section, key, value).ok()) {
      *error = "The search could not be written to " + record.file + ".";
      return false;
    }
  }
  return true;
}

bool WriteGeneralSearch(const Preset& preset, const std::string& file, const std::string& section,
                        char* keywords, int all_words) {
  if (preset.user_template) return false;
  SearchRecord record = ReadRecord(file, section);
  record.all_words = all_words != 0 ? 1 : 0;
  std::string words = keywords;
  // Shorter keywords until the request fits what the program reads.
  std::vector<std::pair<std::string, std::string>> keys;
  std::string error;
  // Each round drops one character from the end, so the loop ends at the latest with empty
  // keywords, which BuildDefinition refuses; the caller's buffer is then still unchanged.
  for (;;) {
    record.keywords = words;
    if (BuildDefinition(preset, record, &keys, &error)) break;
    if (words.empty()) return false;
    CutAtCharacter(&words, words.size() - 1);
  }
  std::string title = std::string(preset.name) + "-" + words;
  // The title is cut on its own and does not shorten the keywords further.
  CutAtCharacter(&title, kMaxTitle);
  record.title = title;
  // Fits the caller's buffer, because the words were only ever shortened.
  std::strcpy(keywords, words.c_str());
  return WriteDefinition(preset, record, &error);
}

}  // namespace engines
