// URLs as pages and users write them, split as the monitor requests them.
// The parts joined again give a URL that splits the same way, and no part of
// a request ever carries a line break.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/monitor/monitor.h"
#include "core/net/url.h"
#include "fuzz_files.h"

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

bool WellFormed(const vabix::UrlParts& parts) {
  if (parts.host.empty() || parts.port <= 0 || parts.port > 65535) return false;
  // The host text with its port must itself fit the host part's limit.
  if (parts.HostText().size() > 99) return false;
  for (unsigned char c : parts.host) {
    if (!std::isalnum(c) && c != '.' && c != '-') return false;
  }
  const std::string path = parts.directory + "/" + parts.document;
  if (path.find("//") != std::string::npos) return false;
  for (unsigned char c : path) {
    if (c <= ' ' || c >= 0x7f || c == '\\') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  vabix::UrlParts parts;
  if (vabix::SplitUrl(url, &parts)) {
    const std::string path = parts.RequestPath();
    if (HasLineBreak(path) || HasLineBreak(parts.HostText())) {
      vabix::fuzz::Fail("a request part holds a line break");
    }
    for (unsigned char c : path) {
      if (c <= ' ' || c >= 0x80) vabix::fuzz::Fail("a request path byte left unencoded");
    }
    // The round trip holds for URLs as pages write them: a host of letters,
    // digits, dots and dashes, a port given, and a path of printable bytes
    // without blanks, backslashes or empty segments.
    if (!WellFormed(parts)) return 0;
    const std::string joined = (parts.scheme.empty() ? "" : parts.scheme + "//") +
                               parts.HostText() + parts.directory + "/" + parts.document;
    vabix::UrlParts again;
    if (!vabix::SplitUrl(joined, &again) || again.scheme != parts.scheme ||
        again.host != parts.host || again.port != parts.port ||
        again.directory != parts.directory || again.document != parts.document) {
      std::fprintf(stderr, "%s -> %s|%s|%d|%s|%s -> %s\n", std::string(url).c_str(),
                   parts.scheme.c_str(), parts.host.c_str(), parts.port, parts.directory.c_str(),
                   parts.document.c_str(), joined.c_str());
      vabix::fuzz::Fail("joined parts split differently");
    }
  }
  std::string scheme, host_text, path;
  if (vabix::SplitHttpUrl(url, &scheme, &host_text, &path)) {
    for (unsigned char c : host_text + path) {
      if (c <= ' ' || c == 0x7f) vabix::fuzz::Fail("a request part holds a blank or control");
    }
  }
  return 0;
}
