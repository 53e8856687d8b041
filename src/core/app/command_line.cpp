/*
 * Cuts a command-line text into tokens at blanks, then reads tokens into a CommandLine: one pass
 * picks out the switches and the first name, and the steps after it complete that name.
 */
#include "core/app/command_line.h"

#include "platform/files.h"

namespace vabix {

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> tokens;
  std::string token;
  bool in_quotes = false;
  bool have_token = false;
  for (char c : text) {
    // The quote flips the state and is still appended below, so NameOfToken can later recognise a
    // quoted name by its first character.
    if (c == '"') in_quotes = !in_quotes;
    if (c == ' ' && !in_quotes) {
      if (have_token) tokens.push_back(std::move(token));
      token.clear();
      have_token = false;
      continue;
    }
    token += c;
    have_token = true;
  }
  if (have_token) tokens.push_back(std::move(token));
  return tokens;
}

namespace {

bool IsSwitch(std::string_view token, char letter) {
  return token.size() == 2 && token[0] == '/' &&
         (token[1] == letter || token[1] == static_cast<char>(letter + ('a' - 'A')));
}

std::string NameOfToken(const std::string& token) {
  if (token.empty() || token[0] != '"') return token;
  const size_t close = token.find('"', 1);
  // `close` counts from the opening quote, so the inner length is one less: "ab" in quotes has
  // close 3 and yields 2 characters.
  return token.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& tokens,
                             const std::string& current_dir) {
  CommandLine line;
  bool have_name = false;
  for (const std::string& token : tokens) {
    if (token.empty() || token.rfind("--", 0) == 0) continue;
    if (IsSwitch(token, 'U')) {
      line.unattended = true;
    } else if (IsSwitch(token, 'E')) {
      line.exit_when_done = true;
    } else if (!have_name) {
      have_name = true;
      line.document_name = NameOfToken(token);
    }
  }
  std::string& name = line.document_name;
  // Without this return an empty name would be completed to a bare ".NUT" in current_dir.
  if (name.empty()) return line;
  if (name.find('/') == std::string::npos) name = platform::JoinPath(current_dir, name);
  if (name.find(".nut") == std::string::npos && name.find(".NUT") == std::string::npos) {
    name += ".NUT";
  }
  return line;
}

}  // namespace vabix
