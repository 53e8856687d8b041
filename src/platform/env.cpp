#include "platform/env.h"

#include <algorithm>
#include <vector>

namespace vabix::platform {

Status File::Read(uint64_t offset, void* buf, size_t len, size_t* got) const {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  Status s;
  while (done < len) {
    size_t n = 0;
    s = ReadSome(offset + done, p + done, len - done, &n);
    if (!s.ok() || n == 0) break;
    done += n;
  }
  *got = done;
  return s;
}

Status File::ReadExactly(uint64_t offset, void* buf, size_t len) const {
  size_t got = 0;
  Status s = Read(offset, buf, len, &got);
  if (s.ok() && got < len) return Status::Corruption(path() + ": unexpected end of file");
  return s;
}

Status File::Write(uint64_t offset, std::span<const std::string_view> parts, size_t* written) {
  size_t left = 0;
  for (std::string_view part : parts) left += part.size();
  size_t done = 0;
  Status s;
  // Nearly every write stores everything at once; only after a short one
  // is the rest gathered again.
  std::vector<std::string_view> rest;
  while (left > 0) {
    size_t n = 0;
    s = WriteSome(offset + done, parts, &n);
    if (!s.ok()) break;
    if (n == 0 || n > left) {
      s = Status::IOError("write " + path() + ": no progress");
      break;
    }
    done += n;
    left -= n;
    if (left == 0) break;
    std::vector<std::string_view> next;
    for (std::string_view part : parts) {
      const size_t cut = std::min(n, part.size());
      n -= cut;
      if (part.size() > cut) next.push_back(part.substr(cut));
    }
    rest.swap(next);
    parts = rest;
  }
  if (written) *written = done;
  return s;
}

}  // namespace vabix::platform
