#pragma once

#include <string>
#include <string_view>

// Links read as a browser reads them, when a search definition asks for it
// (keys "Resolve", "Unwrap" and "Format", docs/plugin_contract.md). A
// definition without these keys has its page harvested exactly as the
// anchor scan finds the links.
namespace vabix {

struct LinkReading {
  // "Resolve" 1: relative URLs ("p.html", "/p", "//host/p") are resolved
  // against the page's final URL, or its <base href>; character references
  // are decoded in URLs and titles; runs of white space in a title become
  // one blank.
  bool resolve = false;
  // "Unwrap" NAME: a link whose query holds the parameter NAME is stored as
  // that parameter's percent-decoded value.
  std::string unwrap;
  // "Format" "feed": the answer is RSS 2.0 or Atom.
  bool feed = false;

  bool any() const { return resolve || feed || !unwrap.empty(); }
};

// The three keys of section `section` of `file_path`.
LinkReading ReadLinkReading(const std::string& file_path, std::string_view section);

// `text` with its character references decoded: "&amp;", "&lt;", "&gt;",
// "&quot;", "&apos;", "&nbsp;" and the other common named ones, "&#39;"
// and "&#x2F;". A code point above 0x7F is written as UTF-8; a reference
// that is not one of these stays as it is.
std::string DecodeCharacterReferences(std::string_view text);

// `text` with every run of white space made one blank and none at either
// end.
std::string CollapseBlanks(std::string_view text);

// `text` with every "%XX" decoded ("+" stays).
std::string PercentDecode(std::string_view text);

// The value of the query parameter `name` of `url`, percent-decoded; false
// when the query has no such parameter or its value is empty.
bool UnwrapLink(std::string_view url, std::string_view name, std::string* target);

// The href of the page's first <base> element, or "" when it has none.
std::string FindBaseHref(std::string_view page);

// The URL relative links of `page` stand against: its <base href>
// (resolved against `page_url`) or `page_url` itself.
std::string PageBaseUrl(std::string_view page, std::string_view page_url);

// One link as `reading` says it is read: the URL (character references
// decoded and resolved against `base_url` with Resolve; unwrapped with
// Unwrap) and the title (decoded and collapsed with Resolve; when it ends
// up empty, the URL from its first "/", or "<none>").
void ReadLink(const LinkReading& reading, std::string_view base_url, std::string_view url,
              std::string_view text, std::string* out_url, std::string* out_title);

// One entry of a feed (FeedReader gives its texts read as XML already): the
// URL resolved against `base_url` with Resolve and unwrapped with Unwrap,
// the title (or its stand-in) as ReadLink makes it.
void ReadFeedEntry(const LinkReading& reading, std::string_view base_url, std::string_view url,
                   std::string_view title, std::string* out_url, std::string* out_title);

// The entries of an RSS 2.0 (<item> with <title> and <link>) or Atom
// (<entry> with <title> and <link href>, rel="alternate" or no rel) feed,
// one at a time. CDATA sections are taken as they stand, character
// references are decoded, markup inside a title is dropped.
class FeedReader {
 public:
  explicit FeedReader(std::string_view page) : page_(page) {}
  // The next entry's link and title (either may be empty); false at the
  // end of the feed.
  bool Next(std::string* url, std::string* title);

 private:
  std::string_view page_;
  size_t at_ = 0;
};

}  // namespace vabix
