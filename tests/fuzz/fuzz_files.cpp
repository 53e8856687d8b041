/*
 * Gives the fuzz targets a scratch folder, a file writer and an input splitter; a failed setup
 * step aborts the process through Fail.
 */
#include "fuzz_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vabix::fuzz {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so pattern ends up holding the real folder
    // name.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vabix-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make the scratch folder");
    return pattern;
  }();
  return folder;
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a scratch file");
}

TableInput SplitTableInput(const uint8_t* data, size_t size) {
  TableInput input;
  if (size < 4) return input;
  const uint32_t dbf_size = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                            uint32_t{data[3]} << 24;
  const char* rest = reinterpret_cast<const char*>(data + 4);
  const size_t rest_size = size - 4;
  // A length past the end is cut to what is there: with size 10 and a stated length of 100, dbf
  // takes the 6 bytes after the prefix and cdx is empty.
  const size_t dbf_len = dbf_size < rest_size ? dbf_size : rest_size;
  input.dbf = std::string_view(rest, dbf_len);
  input.cdx = std::string_view(rest + dbf_len, rest_size - dbf_len);
  return input;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz expectation broken: %s\n", what);
  std::abort();
}

}  // namespace vabix::fuzz
