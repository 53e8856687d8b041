// URLs as pages and users write them, split as the monitor requests them.
// The parts joined again give a URL that splits the same way, and no part of
// a request ever carries a line break.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/monitor/monitor.h"
#include "core/net/url.h"
#include "fuzz_files.h"

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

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
    const std::string joined = (parts.scheme.empty() ? "" : parts.scheme + "://") +
                               parts.HostText() + parts.directory + "/" + parts.document;
    vabix::UrlParts again;
    if (!vabix::SplitUrl(joined, &again) || again.scheme != parts.scheme ||
        again.host != parts.host || again.port != parts.port ||
        again.directory != parts.directory || again.document != parts.document) {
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
