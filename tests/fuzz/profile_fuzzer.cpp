// A settings file as any editor may have left it: read through every
// section and key, then one key written and read back. The write keeps every
// other value as it was.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "platform/profile.h"

namespace {

// Both reads of an entry, before and after the write, pass this same size, so the comparison is
// between like and like.
constexpr size_t kBuffer = 512;

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, and input bytes from 0x80 up may
    // be negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vabix::fuzz::ScratchFolder() + "/FUZZ.INI";
  vabix::fuzz::WriteWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  (void)vabix::platform::LooksLikeProfile(path);

  struct Entry {
    std::string section, key, value;
  };
  // Filled completely before the write below, because the later loop compares against these
  // values.
  std::vector<Entry> before;
  for (const std::string& section : vabix::platform::ReadProfileSectionNames(path)) {
    for (const std::string& key : vabix::platform::ReadProfileKeyNames(path, section)) {
      before.push_back(
          {section, key, vabix::platform::ReadProfileString(path, section, key, "", kBuffer)});
      (void)vabix::platform::ReadProfileInt(path, section, key, 7);
    }
  }

  const std::string value = "written value";
  // A refused write ends the input here without a failure, since there is nothing to read back.
  if (!vabix::platform::WriteProfileString(path, "FuzzSection", "FuzzKey", value).ok()) return 0;
  if (vabix::platform::ReadProfileString(path, "FuzzSection", "FuzzKey", "", kBuffer) != value) {
    vabix::fuzz::Fail("a written key does not read back");
  }
  for (const Entry& entry : before) {
    // The input may already hold this section in some casing, such as [fuzzsection] with
    // fuzzkey=1. That value was rightly replaced by the write, so the whole section is left out of
    // the comparison.
    if (SameName(entry.section, "FuzzSection")) continue;
    if (vabix::platform::ReadProfileString(path, entry.section, entry.key, "", kBuffer) !=
        entry.value) {
      vabix::fuzz::Fail("writing one key changed another section's value");
    }
  }
  return 0;
}
