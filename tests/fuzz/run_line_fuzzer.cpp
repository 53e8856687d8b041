// Run lines as a user configures them, with placeholder values as stored
// paths and settings hold them: the expansion always ends, never grows past
// its limit when it says it succeeded, and the split keeps its limits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/output/run_line.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // line \0 value \0 value ...: the values in RunLineValues order.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  while (parts.size() < 8) {
    const size_t end = input.find('\0', start);
    parts.emplace_back(input.substr(start, end == input.npos ? input.npos : end - start));
    if (end == input.npos) break;
    start = end + 1;
  }
  parts.resize(8);
  vabix::RunLineValues values;
  values.output_file = parts[1];
  values.document_path = parts[2];
  values.dir = parts[3];
  values.program_path = parts[4];
  values.shell = parts[5];
  values.browser = parts[6];
  values.email = parts[7];

  std::string line = parts[0];
  if (vabix::ExpandRunLine(line, values) && line.size() > vabix::kRunLineChars) {
    vabix::fuzz::Fail("an expanded line past its limit");
  }
  const vabix::SplitLine split = vabix::SplitRunLineParts(line);
  if (split.program.size() > vabix::kRunPartChars ||
      split.parameters.size() > vabix::kRunPartChars) {
    vabix::fuzz::Fail("a split part past its limit");
  }
  return 0;
}
