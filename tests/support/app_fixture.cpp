/*
 * Sets up an application in a temporary folder without a window, and offers helpers to write
 * documents and inspect the outcome. MakeDocument creates the folder that WriteSubject then fills
 * under the same name, while FindSubject, SearchTitles and LogLines read back what the application
 * holds or logged.
 */
#include "support/app_fixture.h"

#include <gtest/gtest.h>

#include "core/document/subject.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace vabix::test {

AppFixture::AppFixture() {
  app = std::make_unique<CAgentApp>(ui, folder.File("vabix"));
  app->set_clock(clock);
}

std::string AppFixture::MakeDocument(const std::string& name, const std::string& title) const {
  // The folder comes first because its path is written into the document's Dir entry.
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

// Returns the first match, or null; the document keeps ownership of the subject.
CSubject* FindSubject(const CIsDoc& doc, std::string_view title) {
  for (const auto& subject : doc.subjects()) {
    if (subject->title() == title) return subject.get();
  }
  return nullptr;
}

// An unknown subject gives an empty list, just like a subject without searches.
std::vector<std::string> SearchTitles(const CIsDoc& doc, std::string_view subject) {
  std::vector<std::string> titles;
  if (const CSubject* s = FindSubject(doc, subject)) {
    for (const auto& search : s->searches()) titles.push_back(search->title());
  }
  return titles;
}

std::vector<std::string> LogLines(const std::string& path) {
  std::string text;
  (void)platform::ReadWholeFile(path, &text).ok();
  std::vector<std::string> lines;
  // "MM/DD/YY HH:MM:SS " before each line's kind.
  constexpr size_t kDateWidth = 18;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // "01/02/03 04:05:06 X" has 19 characters and becomes "X"; a line of 18 or fewer is kept
    // whole.
    lines.push_back(line.size() > kDateWidth ? line.substr(kDateWidth) : line);
    // Skips the CRLF. A final line without one puts the position past the end, which stops the
    // loop, and a closing CRLF adds no empty line.
    at = end + 2;
  }
  return lines;
}

}  // namespace vabix::test
