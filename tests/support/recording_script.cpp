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
  WriteFile(path, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo END; } > '" +
                      out + "'\n");
  EXPECT_EQ(::chmod(path.c_str(), 0755), 0) << path;
  return path;
}

RecordingOpener::RecordingOpener(const std::string& folder)
    : opened_(folder + "/opened"),
      path_("PATH",
            std::filesystem::path(WriteRecordingScript(folder + "/opener/xdg-open", opened_))
                .parent_path()
                .string()) {}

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
