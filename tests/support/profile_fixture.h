#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/profile.h"
#include "support/temp_folder.h"

// A test with its own settings file: vabix.INI in a fresh temporary folder,
// read and written by section and key.
namespace vabix::test {

class ProfileFixture : public ::testing::Test {
 protected:
  // The stored value, "<missing>" when there is none.
  std::string Read(const char* section, const char* key) const {
    return platform::ReadProfileString(ini_, section, key, "<missing>", 2048);
  }
  void Set(const char* section, const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(ini_, section, key, value).ok());
  }

  TempFolder folder_;
  std::string ini_ = folder_.File("vabix.INI");
};

}  // namespace vabix::test
