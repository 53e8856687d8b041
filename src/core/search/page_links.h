#pragma once

#include <string>
#include <string_view>

#include "core/search/link_reading.h"
#include "core/search/link_scanner.h"

// The links of an answer page as its definition says they are read
// (link_reading.h): the anchors the scan finds, or the entries of a feed,
// each made into its final URL and title before the sink sees it. The sink
// is the one ScanLinks takes (StopRequested, Link, Tick).
namespace vabix {

namespace internal {

// Hands each anchor to `Sink` after reading it.
template <typename Sink>
class ReadingSink {
 public:
  ReadingSink(const LinkReading& reading, std::string_view base_url, Sink& sink)
      : reading_(reading), base_url_(base_url), sink_(sink) {}
  bool StopRequested() { return sink_.StopRequested(); }
  void Tick() { sink_.Tick(); }
  bool Link(const FoundLink& found) {
    ReadLink(reading_, base_url_, found.url, found.text, &url_, &title_);
    return sink_.Link(FoundLink{url_, title_, title_});
  }
  // One entry of a feed, its texts already read as XML.
  bool Entry(std::string_view url, std::string_view title) {
    ReadFeedEntry(reading_, base_url_, url, title, &url_, &title_);
    return sink_.Link(FoundLink{url_, title_, title_});
  }

 private:
  const LinkReading& reading_;
  std::string_view base_url_;
  Sink& sink_;
  std::string url_, title_;
};

}  // namespace internal

// Reads the links of `page` (whose final URL is `page_url`) into `sink` and
// returns how many it counted. Without any reading key this is ScanLinks.
template <typename Sink>
int ReadPageLinks(std::string_view page, const LinkReading& reading, std::string_view page_url,
                  Sink& sink) {
  if (!reading.any()) return ScanLinks(page, sink);
  const std::string base = reading.resolve ? PageBaseUrl(page, page_url) : std::string(page_url);
  internal::ReadingSink<Sink> reader(reading, base, sink);
  if (!reading.feed) return ScanLinks(page, reader);
  int count = 0;
  FeedReader feed(page);
  std::string url, title;
  while (!sink.StopRequested() && feed.Next(&url, &title)) {
    if (reader.Entry(url, title)) ++count;
    sink.Tick();
  }
  return count;
}

}  // namespace vabix
