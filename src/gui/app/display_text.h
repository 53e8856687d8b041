#pragma once

#include <QString>
#include <string>
#include <string_view>

// The core keeps text as bytes. The screen shows them as UTF-8 when they are
// valid UTF-8 and as Windows-1252 otherwise (older documents and pages);
// typed text goes back to the core as UTF-8. Every conversion between the
// two worlds goes through this pair.
namespace vabix {

// A multi-byte character cut off at the end (a title cut at its byte limit)
// is dropped rather than making the whole text Windows-1252.
QString BytesToDisplay(std::string_view bytes);
std::string DisplayToBytes(const QString& text);

}  // namespace vabix
