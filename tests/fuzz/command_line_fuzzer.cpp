// The program's command line as a shell or a scheduler hands it over: split
// and read; only whole tokens are switches, and a name is always completed.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/command_line.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tokens = vabix::SplitCommandLine(text);
  const vabix::CommandLine line = vabix::ParseCommandLine(tokens, "/current/folder");
  if (!line.document_name.empty() && line.document_name.find(".nut") == std::string::npos &&
      line.document_name.find(".NUT") == std::string::npos) {
    vabix::fuzz::Fail("a document name without its extension");
  }
  return 0;
}
