// Links and feeds read as a browser reads them: character references,
// percent escapes, redirector links, relative URLs, RSS and Atom entries.
// The first byte picks what the rest is read as.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/net/url.h"
#include "core/search/link_reading.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (pick % 2 == 0) {
    vabix::FeedReader feed(input);
    std::string url, title;
    size_t entries = 0;
    while (feed.Next(&url, &title)) {
      // Every entry consumes part of the feed: no more entries than bytes.
      if (++entries > input.size()) vabix::fuzz::Fail("a feed yields entries forever");
    }
    (void)vabix::FindBaseHref(input);
    return 0;
  }
  // base \n url \n text
  const size_t first = input.find('\n');
  const size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  const std::string_view base = input.substr(0, first);
  const std::string_view url = first == std::string_view::npos
                                   ? std::string_view()
                                   : input.substr(first + 1, second - first - 1);
  const std::string_view text =
      second == std::string_view::npos ? std::string_view() : input.substr(second + 1);
  vabix::LinkReading reading;
  reading.resolve = (pick & 2) != 0;
  if ((pick & 4) != 0) reading.unwrap = "uddg";
  std::string out_url, out_title;
  vabix::ReadLink(reading, base, url, text, &out_url, &out_title);
  if (out_title.empty()) vabix::fuzz::Fail("a link read without a title");
  (void)vabix::ResolveUrl(base, url);
  (void)vabix::WithoutFragment(url);
  const std::string collapsed = vabix::CollapseBlanks(text);
  if (vabix::CollapseBlanks(collapsed) != collapsed) vabix::fuzz::Fail("collapsing is not stable");
  (void)vabix::PercentDecode(url);
  (void)vabix::DecodeCharacterReferences(text);
  return 0;
}
