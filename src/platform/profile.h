#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// Private-profile (INI) files with the semantics the stored files rely on:
// section and key names compare without case; blanks around names and values
// are removed; a value enclosed in matching " or ' is returned without them;
// a missing file, section or key gives the default. Nothing is cached: every
// call reads the file anew, and every write replaces the whole file
// atomically (sibling temporary file, fsync, rename), so a writer killed in
// the middle never leaves half a file. Writers hold a FolderLock on the
// file's folder from reading to renaming, so writers in several processes
// do not lose each other's changes.
namespace vabix::platform {

// The value of `key` in `section`, cut to `buffer_size` - 1 bytes (as a
// fixed buffer of that size would hold it), or `default_value` (also cut)
// when the file, section or key is missing. REQUIRES: buffer_size >= 1.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size);

// The leading decimal integer of the value (optional sign, trailing text
// ignored: "12abc" is 12, "abc" is 0; out-of-range values are clamped), or
// `default_value` when the key is missing or its value is empty.
int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int default_value);

// Writes `key` = `value` in `section`, creating the file and the section as
// needed; an existing key's line is replaced in place, a new key goes at the
// end of its section. A null `value` deletes the key; a null `key` deletes
// the whole section (every section of that name). CR and LF inside a value
// are written as blanks. Every other line (comments, junk) stays as it is;
// all lines are written ending in "\r\n". Deleting what is not there
// changes nothing. A section name with "]" or a line break, or a key name
// that is empty, begins with "[" or ";", or has "=" or a line break, gives
// InvalidArgument (it could not be read back). A missing folder or an
// unreadable file is an error and the file stays as it was.
Status WriteProfileString(const std::string& path, std::string_view section,
                          std::optional<std::string_view> key,
                          std::optional<std::string_view> value);

// Reads accept "\n" and "\r\n" line ends; a ";" line is a comment; a key line
// before the first section header belongs to no section; of two sections
// with one name, the first counts.

// Names of the sections, in file order.
std::vector<std::string> ReadProfileSectionNames(const std::string& path);

// Key names of one section, in file order.
std::vector<std::string> ReadProfileKeyNames(const std::string& path, std::string_view section);

// Whether the file parses as a profile: every non-blank line is a comment
// (";"), a "[section]" line, or a "key=value" line inside a section.
bool LooksLikeProfile(const std::string& path);

}  // namespace vabix::platform
