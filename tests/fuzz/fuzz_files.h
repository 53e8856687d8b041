#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What the fuzz targets share: a private scratch folder per process and the
// split of one input into the parts of a table.
namespace vabix::fuzz {

// A folder of this process, made on first use and reused for every input.
const std::string& ScratchFolder();

// Writes `bytes` to `path`, replacing it. Aborts when it cannot: a target
// that cannot set up its input finds nothing.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// An input holding a table: a 4-byte little-endian length, that many bytes of
// .DBF, and the rest as the .CDX (no .CDX when the rest is empty).
struct TableInput {
  std::string_view dbf;
  std::string_view cdx;
};
TableInput SplitTableInput(const uint8_t* data, size_t size);

// Stops the process with a message naming the broken expectation, so that
// libFuzzer saves the input as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace vabix::fuzz
