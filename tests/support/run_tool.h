#pragma once

#include <string>
#include <vector>

// Running the program's tools (and other readers of its files) from a test:
// where they are, and what they print for an input.
namespace vabix::test {

// The source tree: $VABIX_SOURCE_DIR (set by ctest), else ".".
std::string SourceDir();

// The folder of the program and its tools: $VABIX_BIN_DIR (set by ctest),
// else the bin folder beside the folder of this test's executable.
std::string BinDir();

// Runs `argv` (argv[0] a path or a name on PATH) with `input` on its
// standard input; returns what it printed on standard output and sets
// `exit_code` (128 when it did not end by itself).
std::string RunTool(const std::vector<std::string>& argv, int* exit_code,
                    const std::string& input = "");

// What the Perl xBase reader (src/xbase/testdata/xbase_reader.pl) prints for
// `args`, or a line naming its exit code when it fails.
std::string PerlReader(const std::vector<std::string>& args);

}  // namespace vabix::test
