/*
 * Writes small shell scripts that stand in for real programs and polls the files they leave
 * behind. Test and script share nothing but the output file, so waiting means reading it again
 * every 5 milliseconds until the expected text is there or the time is up.
 */
#include "support/recording_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace vabix::test {

std::string WriteRecordingScript(const std::string& path, const std::string& out) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // The braces put the loop and the echo under one redirection, so a start empties `out` once and
  // END comes last. The arguments "a" and "b c" leave "a\nb c\nEND\n".
  WriteFile(path, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > '" +
                      out + "'\n");
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0) << path;
  return path;
}

namespace {

// An opener that adds its argument as a line to `out` (shell built-ins
// only); returns its folder.
std::string WriteOpener(const std::string& folder, const std::string& out) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + "/xdg-open";
  WriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out + "'\n");
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0) << path;
  return folder;
}

}  // namespace

// `opened_` is declared before `path_` and so is set when WriteOpener builds it into the script;
// the script in turn exists before PATH points to its folder.
RecordingOpener::RecordingOpener(const std::string& folder)
    : opened_(folder + "/opened"), path_("PATH", WriteOpener(folder + "/opener", opened_)) {}

bool RecordingOpener::WaitForOpened(const std::string& target) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    // The newline in front lets the first line match like the later ones. Only whole lines count:
    // "/a" is not found in "/a/b\n".
    const std::string text = "\n" + ReadFile(opened_);
    if (text.find("\n" + target + "\n") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string WaitForRecording(const std::string& out) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    const std::string text = ReadFile(out);
    if (text.size() >= 4 && text.compare(text.size() - 4, 4, "END\n") == 0) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "<nothing>";
}

}  // namespace vabix::test
