#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

// The single pass over a page that finds its anchors. It keeps a constant
// amount of state besides the page and recognises:
//
// - a tag in which the letters A, H, R, E, F appear in this order (in either
//   case, not necessarily adjacent) followed later by "=": the value after
//   the "=" is the link's URL. So <A HREF=...>, but also <AREA HREF=...> and
//   <BASE HREF=...>. A value in double or single quotes ends at its closing
//   quote; an unquoted one at the first blank; any value ends at the ">"
//   that closes the tag. Blanks before the value are skipped; an "=" inside
//   the value is kept; at most 255 characters are kept.
// - after that tag, the anchor is open: text outside tags is its text (at
//   most 80 characters, CR and LF each turned into a blank);
// - inside a tag of an open anchor, a "/" followed later by an A (either
//   case) ends the anchor (</A>, but also <IMG SRC=/a.gif>).
//
// A second start tag before the end replaces the URL while the text keeps
// growing; an anchor still open at the end of the page is dropped.
namespace vabix {

inline constexpr size_t kMaxLinkUrl = 255;
inline constexpr size_t kMaxLinkText = 80;
// How many characters pass between two calls of the sink's Tick().
inline constexpr size_t kScanTickCharacters = 4096;

struct FoundLink {
  std::string_view url;    // as captured
  std::string_view text;   // the anchor's text without blanks at either end
  std::string_view title;  // the text, or when it is empty the URL from its first "/", or
                           // "<none>"
};

// Harvests `page` into `sink` and returns the number of links the sink
// counted. The sink provides:
//   bool StopRequested();          tested after every character; true ends the scan
//   bool Link(const FoundLink&);   one complete anchor; returns whether it counts
//   void Tick();                   called every kScanTickCharacters characters
template <typename Sink>
int ScanLinks(std::string_view page, Sink& sink) {
  enum class Capture { kNone, kStart, kQuoted, kUnquoted, kEnded };
  constexpr int kSlashSeen = 10;
  constexpr char kLetters[] = "AHREF";

  bool in_tag = false;
  bool anchor_open = false;
  int step = 0;
  Capture capture = Capture::kNone;
  char quote = 0;
  char url[kMaxLinkUrl];
  size_t url_len = 0;
  char text[kMaxLinkText];
  size_t text_len = 0;
  int count = 0;
  size_t until_tick = kScanTickCharacters;

  const size_t size = page.size();
  for (size_t i = 0; i < size; ++i) {
    // Outside tags and anchors only a "<" changes anything: the scan runs
    // through such text in a tighter loop, with the same tests.
    if (!in_tag && !anchor_open && page[i] != '<') {
      for (;;) {
        const size_t end = std::min(size, i + until_tick);
        const size_t from = i;
        while (i < end && page[i] != '<') {
          if (sink.StopRequested()) return count;
          ++i;
        }
        until_tick -= i - from;
        if (until_tick == 0) {
          until_tick = kScanTickCharacters;
          sink.Tick();
        }
        if (i == size) return count;
        if (page[i] == '<') break;
      }
    }
    const char c = page[i];
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      step = 0;
    }

    if (in_tag) {
      if (step < 5) {
        if ((c & ~0x20) == kLetters[step]) ++step;
      } else if (step == 5 && c == '=') {
        step = 6;
        capture = Capture::kStart;
        url_len = 0;
      }
    }

    if (capture != Capture::kNone) {
      if (c == '>') {
        capture = Capture::kNone;
        anchor_open = true;
      } else {
        bool keep = false;
        switch (capture) {
          case Capture::kStart:
            if (c == '"' || c == '\'') {
              capture = Capture::kQuoted;
              quote = c;
            } else if (c != '=' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
              capture = Capture::kUnquoted;
              keep = true;
            }
            break;
          case Capture::kQuoted:
            if (c == quote) {
              capture = Capture::kEnded;
            } else {
              keep = true;
            }
            break;
          case Capture::kUnquoted:
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
              capture = Capture::kEnded;
            } else {
              keep = true;
            }
            break;
          default:
            break;
        }
        if (keep && url_len < kMaxLinkUrl) url[url_len++] = c;
      }
    }

    if (anchor_open) {
      if (!in_tag) {
        if (c != '>' && text_len < kMaxLinkText) {
          text[text_len++] = (c == '\r' || c == '\n') ? ' ' : c;
        }
      } else if (c == '/') {
        step = kSlashSeen;
      } else if (step == kSlashSeen && (c & ~0x20) == 'A') {
        step = 0;
        anchor_open = false;
        std::string_view trimmed(text, text_len);
        auto blank = [](char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; };
        while (!trimmed.empty() && blank(trimmed.front())) trimmed.remove_prefix(1);
        while (!trimmed.empty() && blank(trimmed.back())) trimmed.remove_suffix(1);
        text_len = 0;
        const std::string_view link_url(url, url_len);
        std::string_view title = trimmed;
        if (title.empty()) {
          const size_t slash = link_url.find('/');
          title =
              slash == std::string_view::npos ? std::string_view("<none>") : link_url.substr(slash);
        }
        if (sink.Link(FoundLink{link_url, trimmed, title})) ++count;
      }
    }

    if (--until_tick == 0) {
      until_tick = kScanTickCharacters;
      sink.Tick();
    }
    if (sink.StopRequested()) break;
  }
  return count;
}

}  // namespace vabix
