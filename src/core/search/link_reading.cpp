/*
 * Turns the raw text of an anchor or a feed entry into the URL and title to be stored, scanning
 * the page as a string_view without building a tree. Anchors go through ReadLink and feed entries
 * through ReadFeedEntry, and both end in FinishLink, which unwraps, cuts and fills in an empty
 * title. The two paths differ in who decodes: ReadLink decodes character references itself, and
 * only with Resolve, while FeedReader has done so before ReadFeedEntry gets its texts. A closing
 * mark that is missing makes a scan run to the end of the input or give up, so a page cut short
 * still ends the loops.
 */
#include "core/search/link_reading.h"

#include <cstdint>

#include "core/net/url.h"
#include "core/plugins/search_definition.h"

namespace vabix {

namespace {

// What a stored link keeps (the columns' widths).
constexpr size_t kMaxUrl = 255;
// Counted in bytes, as Cut compares it with std::string::size(), so an accented letter in UTF-8
// uses up more of the limit than a plain one.
constexpr size_t kMaxTitle = 80;

// `name` stands without "&" and ";" and is compared case sensitively, which is why "eacute" and
// "Eacute" are separate entries. "nbsp" is given a plain blank as its code, so Trimmed and
// CollapseBlanks treat it as white space.
struct NamedReference {
  std::string_view name;
  uint32_t code;
};

// The named references that result pages and feeds use in practice.
constexpr NamedReference kNamed[] = {
    {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", ' '},     {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"middot", 0xB7},  {"bull", 0x2022},
    {"euro", 0x20AC},  {"pound", 0xA3},   {"deg", 0xB0},     {"times", 0xD7},   {"aacute", 0xE1},
    {"agrave", 0xE0},  {"acirc", 0xE2},   {"auml", 0xE4},    {"ccedil", 0xE7},  {"eacute", 0xE9},
    {"egrave", 0xE8},  {"ecirc", 0xEA},   {"iacute", 0xED},  {"ntilde", 0xF1},  {"oacute", 0xF3},
    {"ouml", 0xF6},    {"uacute", 0xFA},  {"uuml", 0xFC},    {"szlig", 0xDF},   {"Eacute", 0xC9},
    {"Auml", 0xC4},    {"Ouml", 0xD6},    {"Uuml", 0xDC},
};

// Plain comparisons, so the locale plays no part and a byte of a UTF-8 sequence, negative where
// char is signed, is just not blank.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Expects a code point that ReferenceCode let through or that stands in kNamed; it checks nothing
// itself. Example: 0xE9 is below 0x800, its upper bits give 0xC0 | 3 = 0xC3 and its lower six bits
// 0x80 | 0x29 = 0xA9.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point of the reference `body` (between "&" and ";"), or false.
bool ReferenceCode(std::string_view body, uint32_t* code) {
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits fit into 32 bits in either base (FFFFFFFF, 99999999), so `value` cannot wrap
    // round and slip past the range test below. No digits at all, as in "&#x;", is no reference.
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t value = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    }
    // Tab, line feed and carriage return read as a blank; other control
    // characters, surrogates and values beyond Unicode are not decoded.
    if (value == 9 || value == 10 || value == 13) value = ' ';
    if (value < 0x20 || value == 0x7F || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
      return false;
    }
    *code = value;
    return true;
  }
  // An empty body and a lone "#" get here too and match no entry, so "&;" and "&#;" stay as text.
  for (const NamedReference& n : kNamed) {
    if (n.name == body) {
      *code = n.code;
      return true;
    }
  }
  return false;
}

// The -1 for anything but a hex digit is what lets PercentDecode leave a malformed "%" alone.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Changes ASCII letters only. The matching functions apply it to the page's side alone, so the
// name they are given must already be lower case.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `name` (lower case) stands as a tag name at `at` ("<name" followed
// by a blank, "/" or ">").
bool TagNameAt(std::string_view page, size_t at, std::string_view name) {
  if (at + 1 + name.size() > page.size() || page[at] != '<') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (Lower(page[at + 1 + i]) != name[i]) return false;
  }
  // A page that ends right after the name still counts as having the tag. Otherwise the next
  // character decides: "<basefont" is not "base", because "f" follows.
  if (at + 1 + name.size() == page.size()) return true;
  const char next = page[at + 1 + name.size()];
  return IsBlank(next) || next == '/' || next == '>';
}

// The value of attribute `name` (lower case) in the tag text `tag`, or
// false.
bool Attribute(std::string_view tag, std::string_view name, std::string* value) {
  // Passes "<" and the tag name first, so that the name is not taken for an attribute.
  size_t i = 1;
  while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && (IsBlank(tag[i]) || tag[i] == '/')) ++i;
    const size_t name_start = i;
    while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '=' && tag[i] != '>') ++i;
    std::string_view attribute = tag.substr(name_start, i - name_start);
    while (i < tag.size() && IsBlank(tag[i])) ++i;
    std::string_view found;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && IsBlank(tag[i])) ++i;
      // A quoted value may hold blanks and "="; if the quote never closes, the rest of the tag is
      // the value. An unquoted one ends at a blank or ">", but not at "/", so "<base href=/root/"
      // yields "/root/".
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i++];
        const size_t end = tag.find(quote, i);
        found = tag.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        i = end == std::string_view::npos ? tag.size() : end + 1;
      } else {
        const size_t start = i;
        while (i < tag.size() && !IsBlank(tag[i]) && tag[i] != '>') ++i;
        found = tag.substr(start, i - start);
      }
    }
    // At ">" neither a name nor a value is read, so this step is the only thing that moves the
    // scan on; without it the loop would never end.
    if (attribute.empty()) {
      if (i < tag.size()) ++i;
      continue;
    }
    // The first attribute of that name decides. One without "=" is found as well, with an empty
    // value.
    bool same = attribute.size() == name.size();
    for (size_t k = 0; same && k < name.size(); ++k) same = Lower(attribute[k]) == name[k];
    if (same) {
      *value = std::string(found);
      return true;
    }
  }
  return false;
}

// The tag that begins at `at` (up to and with its ">"; the rest of the page
// when it never closes).
std::string_view TagAt(std::string_view page, size_t at) {
  const size_t end = page.find('>', at);
  return page.substr(at, end == std::string_view::npos ? std::string_view::npos : end + 1 - at);
}

// The text of an element's content as XML reads it: CDATA as it stands,
// character references decoded, markup and comments dropped.
std::string ElementText(std::string_view content) {
  std::string text;
  size_t i = 0;
  while (i < content.size()) {
    // Has to be tested before the plain "<" branch, which would end the section at the first ">"
    // inside it. The 9 is the length of "<![CDATA[".
    if (content.substr(i).starts_with("<![CDATA[")) {
      const size_t end = content.find("]]>", i + 9);
      text.append(content.substr(
          i + 9, end == std::string_view::npos ? std::string_view::npos : end - i - 9));
      i = end == std::string_view::npos ? content.size() : end + 3;
    } else if (content.substr(i).starts_with("<!--")) {
      const size_t end = content.find("-->", i + 4);
      i = end == std::string_view::npos ? content.size() : end + 3;
    } else if (content[i] == '<') {
      const size_t end = content.find('>', i);
      i = end == std::string_view::npos ? content.size() : end + 1;
    } else {
      // Only the text between marks is decoded, and the result is not scanned again: "&lt;b&gt;"
      // becomes a visible "<b>" and is not dropped as markup.
      size_t end = content.find('<', i);
      if (end == std::string_view::npos) end = content.size();
      text += DecodeCharacterReferences(content.substr(i, end - i));
      i = end;
    }
  }
  return text;
}

// Where the element closing `name` begins at or after `from`, or npos.
size_t FindClosing(std::string_view page, size_t from, std::string_view name) {
  for (size_t at = page.find("</", from); at != std::string_view::npos;
       at = page.find("</", at + 2)) {
    // The length is tested first, so the comparison never reads beyond a page cut in the middle of
    // the name.
    bool same = at + 2 + name.size() <= page.size();
    for (size_t k = 0; same && k < name.size(); ++k) same = Lower(page[at + 2 + k]) == name[k];
    if (!same) continue;
    const size_t next = at + 2 + name.size();
    if (next == page.size() || page[next] == '>' || IsBlank(page[next])) return at;
  }
  return std::string_view::npos;
}

// The content of the first element `name` inside `body`, skipping CDATA
// sections and comments while looking for it; false when there is none.
bool FirstElement(std::string_view body, std::string_view name, std::string_view* content,
                  std::string_view* tag) {
  for (size_t at = body.find('<'); at != std::string_view::npos; at = body.find('<', at + 1)) {
    if (body.substr(at).starts_with("<![CDATA[")) {
      // `at` is left on the closing mark and the loop's step searches on from there. A section or
      // comment that never closes hides the rest of the body.
      at = body.find("]]>", at);
      if (at == std::string_view::npos) return false;
      continue;
    }
    if (body.substr(at).starts_with("<!--")) {
      at = body.find("-->", at);
      if (at == std::string_view::npos) return false;
      continue;
    }
    if (!TagNameAt(body, at, name)) continue;
    *tag = TagAt(body, at);
    const size_t start = at + tag->size();
    // A tag ending in "/>" has no content. Looking for its closing tag would run on into a later
    // element of the same name.
    if (tag->size() >= 2 && (*tag)[tag->size() - 2] == '/') {
      *content = std::string_view();
      return true;
    }
    const size_t end = FindClosing(body, start, name);
    *content =
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
  }
  return false;
}

std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// Returns a copy, so a temporary such as the result of DecodeCharacterReferences may be passed in.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

LinkReading ReadLinkReading(const std::string& file_path, std::string_view section) {
  LinkReading reading;
  // Exactly "1" switches it on. Format is compared without regard to case, while the Unwrap name
  // is kept as written, since UnwrapLink compares it exactly.
  reading.resolve = ReadDefinitionValue(file_path, section, DefinitionKey::kResolve) == "1";
  reading.unwrap = ReadDefinitionValue(file_path, section, DefinitionKey::kUnwrap);
  std::string format = ReadDefinitionValue(file_path, section, DefinitionKey::kFormat);
  for (char& c : format) c = Lower(c);
  reading.feed = format == "feed";
  return reading;
}

std::string DecodeCharacterReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '&') {
      const size_t semicolon = text.find(';', i + 1);
      uint32_t code = 0;
      // The limit bounds the body to 11 characters, enough for "#x" and eight digits. When the
      // test fails only the "&" is copied and the scan goes on behind it, so "&x&amp;" still gives
      // "&x&". Output is not decoded again: "&amp;lt;" becomes "&lt;".
      if (semicolon != std::string_view::npos && semicolon - i <= 12 &&
          ReferenceCode(text.substr(i + 1, semicolon - i - 1), &code)) {
        AppendUtf8(code, &out);
        i = semicolon + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string CollapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    // A run of blanks is only remembered, and written when another character follows. That drops
    // blanks at the end, and the test for an empty `out` drops those at the start.
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs both digits inside the text, so "%4" at the end is copied as it stands. Example: "%3A"
    // gives 3 * 16 + 10 = 58, a colon. One pass only: "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool UnwrapLink(std::string_view url, std::string_view name, std::string* target) {
  if (name.empty()) return false;
  url = WithoutFragment(url);
  const size_t question = url.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = url.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t equals = pair.find('=');
    // Names are compared undecoded and in full, and a pair without "=" is skipped. The first pair
    // that matches decides: if its value is empty the result is false, even if the name comes
    // again later.
    if (equals == std::string_view::npos || pair.substr(0, equals) != name) continue;
    *target = PercentDecode(pair.substr(equals + 1));
    return !target->empty();
  }
  return false;
}

std::string PageBaseUrl(std::string_view page, std::string_view page_url) {
  const std::string href = Trimmed(DecodeCharacterReferences(FindBaseHref(page)));
  // Without a page URL the base is empty whatever the page's href says, and ReadLink then leaves
  // URLs unresolved.
  if (href.empty() || page_url.empty()) return std::string(page_url);
  return ResolveUrl(page_url, href);
}

std::string FindBaseHref(std::string_view page) {
  // A <base> without an href, such as one that only sets a target, is passed over. The value is
  // returned as written; PageBaseUrl decodes and trims it.
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (!TagNameAt(page, at, "base")) continue;
    std::string href;
    if (Attribute(TagAt(page, at), "href", &href)) return href;
  }
  return std::string();
}

namespace {

// The common end of ReadLink and ReadFeedEntry: `link` and `title` decoded
// as far as their source needs.
void FinishLink(const LinkReading& reading, std::string link, std::string title,
                std::string* out_url, std::string* out_title) {
  // Only the lookup uses a decoded copy. If the parameter is not found, `link` keeps its own
  // spelling, "&amp;" included.
  if (!reading.unwrap.empty()) {
    std::string target;
    // An href's "&amp;" separates parameters as "&" does.
    if (UnwrapLink(reading.resolve ? link : DecodeCharacterReferences(link), reading.unwrap,
                   &target)) {
      link = target;
    }
  }
  // Cut after unwrapping, since a long wrapping URL cut first could lose part of the parameter
  // that holds the target.
  link = Cut(std::move(link), kMaxUrl);
  title = Cut(Trimmed(title), kMaxTitle);
  if (title.empty()) {
    const size_t slash = link.find('/');
    title = slash == std::string::npos ? "<none>" : Cut(link.substr(slash), kMaxTitle);
  }
  *out_url = std::move(link);
  *out_title = std::move(title);
}

}  // namespace

void ReadLink(const LinkReading& reading, std::string_view base_url, std::string_view url,
              std::string_view text, std::string* out_url, std::string* out_title) {
  std::string link(url);
  std::string title(text);
  if (reading.resolve) {
    // Decoded before trimming, because "&#10;" turns into a blank, and before resolving, because
    // "&#x2F;" turns into a slash that matters there. The title is decoded before collapsing for
    // the first reason.
    link = Trimmed(DecodeCharacterReferences(link));
    if (!link.empty() && !base_url.empty()) link = ResolveUrl(base_url, link);
    title = CollapseBlanks(DecodeCharacterReferences(title));
  }
  FinishLink(reading, std::move(link), std::move(title), out_url, out_title);
}

void ReadFeedEntry(const LinkReading& reading, std::string_view base_url, std::string_view url,
                   std::string_view title, std::string* out_url, std::string* out_title) {
  std::string link(url);
  // Nothing is decoded here: a second pass would turn a literal "&amp;" taken from CDATA into "&".
  // Unlike in ReadLink, the title is collapsed even without Resolve.
  if (reading.resolve && !link.empty() && !base_url.empty()) link = ResolveUrl(base_url, link);
  FinishLink(reading, std::move(link), CollapseBlanks(title), out_url, out_title);
}

// Resumes at `at_`, which is moved past an entry before its parts are read, so each call makes
// progress even on a damaged entry. Titles and links of the channel are not returned, as only the
// body of an item or entry is searched.
bool FeedReader::Next(std::string* url, std::string* title) {
  while (at_ < page_.size()) {
    const size_t open = page_.find('<', at_);
    if (open == std::string_view::npos) break;
    if (page_.substr(open).starts_with("<![CDATA[") || page_.substr(open).starts_with("<!--")) {
      // The third character tells the two apart, "[" for CDATA and "-" for a comment. Both closing
      // marks are three long, hence the common `end + 3`.
      const size_t end = page_.find(page_[open + 2] == '[' ? "]]>" : "-->", open);
      at_ = end == std::string_view::npos ? page_.size() : end + 3;
      continue;
    }
    std::string_view name;
    if (TagNameAt(page_, open, "item")) {
      name = "item";
    } else if (TagNameAt(page_, open, "entry")) {
      name = "entry";
    } else {
      at_ = open + 1;
      continue;
    }
    const size_t start = open + TagAt(page_, open).size();
    const size_t end = FindClosing(page_, start, name);
    std::string_view body =
        page_.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The 3 stands for "</" and ">". If the page ends before that ">", `at_` lands one past the
    // end, which the loop condition copes with.
    at_ = end == std::string_view::npos ? page_.size() : end + name.size() + 3;

    std::string_view content, tag;
    *title = FirstElement(body, "title", &content, &tag) ? CollapseBlanks(ElementText(content))
                                                         : std::string();
    url->clear();
    // RSS: the text of <link>; Atom: the href of the first <link> that is
    // the entry's own page.
    std::string_view rest = body;
    // A <link> whose rel is something else, such as "related", or that has neither href nor text
    // is passed over. If none fits, `url` stays empty and the entry is still returned.
    while (FirstElement(rest, "link", &content, &tag)) {
      std::string href, rel;
      if (Attribute(tag, "href", &href)) {
        if (!Attribute(tag, "rel", &rel) || rel == "alternate") {
          *url = Trimmed(DecodeCharacterReferences(href));
          break;
        }
      } else {
        *url = Trimmed(ElementText(content));
        if (!url->empty()) break;
      }
      // `tag` is a view into `rest`, so the difference of the pointers is its offset, and the
      // search goes on right behind the opening tag.
      const size_t after = static_cast<size_t>(tag.data() - rest.data()) + tag.size();
      rest = rest.substr(after);
    }
    return true;
  }
  return false;
}

}  // namespace vabix
