#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include "platform/profile.h"

namespace vabix::test {

AppFixture::AppFixture() {
  app = std::make_unique<CAgentApp>(ui, folder.File("vabix"));
  app->set_clock(clock);
}

std::string AppFixture::MakeDocument(const std::string& name, const std::string& title) const {
  const std::string dir = folder.MakeFolder(name + ".DIR");
  return folder.Write(name + ".NUT",
                      "[VABIX]\r\nVersion=1.1\r\nTitle=" + title + "\r\nDir=" + dir + "\r\n");
}

std::string AppFixture::WriteSubject(const std::string& doc_name, const std::string& file,
                                     const std::string& contents) const {
  return folder.Write(doc_name + ".DIR/" + file, contents);
}

void AppFixture::MarkInstalled() const {
  EXPECT_TRUE(platform::WriteProfileString(ini(), "vabix", "Install", "1").ok());
}

}  // namespace vabix::test
