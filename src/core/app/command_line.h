#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading the program's command line: an optional document name and the
// switches /U (unattended run) and /E (exit when done).
//
// Only the whole tokens "/U", "/u", "/E", "/e" are switches. Any other
// token is a name, also one that begins with "/" (every absolute path
// does), and no switch is looked for inside a path, because most paths
// hold "/u" or "/e". Tokens that begin with "--" are the program's options
// and never a name.
namespace vabix {

struct CommandLine {
  std::string document_name;  // completed; "" when the line names none
  bool unattended = false;
  bool exit_when_done = false;
};

// Splits a command-line text at blanks; a blank inside double quotes does
// not split, and the quotes stay in the token.
std::vector<std::string> SplitCommandLine(std::string_view text);

// Reads the tokens after the program's name. The first name token counts;
// a token that begins with a double quote contributes what lies up to the
// next double quote, without the quotes. The name is completed: without a
// "/" it is taken in `current_dir`; when it holds neither ".nut" nor ".NUT"
// anywhere, ".NUT" is appended.
CommandLine ParseCommandLine(const std::vector<std::string>& tokens,
                             const std::string& current_dir);

}  // namespace vabix
