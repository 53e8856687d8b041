// A web page as any server may send it, scanned for its anchors. Whatever
// the page holds, every link keeps within its limits and has a title.
#include <cstdint>
#include <string_view>

#include "core/search/link_scanner.h"
#include "fuzz_files.h"

namespace {

struct CheckingSink {
  size_t characters_left;
  bool StopRequested() { return characters_left-- == 0; }
  bool Link(const vabix::FoundLink& link) {
    if (link.url.size() > vabix::kMaxLinkUrl) vabix::fuzz::Fail("a URL past its limit");
    if (link.text.size() > vabix::kMaxLinkText) vabix::fuzz::Fail("a text past its limit");
    if (link.title.empty()) vabix::fuzz::Fail("a link without a title");
    return true;
  }
  void Tick() {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  CheckingSink whole{page.size() + 1};
  const int all = vabix::ScanLinks(page, whole);
  // A stop part way finds no more links than the whole scan.
  CheckingSink half{page.size() / 2};
  if (vabix::ScanLinks(page, half) > all) vabix::fuzz::Fail("a stopped scan found more");
  return 0;
}
