#pragma once

#include <QString>
#include <cstddef>
#include <string>

// What the engines' dialogs share: the search file's bytes shown and typed
// back, and the check that a dialog can be shown at all.
namespace plugin_common {

// The file's bytes as UTF-8 when they are valid UTF-8, otherwise as
// Latin-1, so no byte is lost either way.
QString ToDisplay(const std::string& bytes);

// At most `limit` bytes of the typed text as UTF-8, never ending inside a
// character.
std::string FromDisplay(const QString& text, size_t limit);

// Whether a Qt application runs, so that a window (even a message box) can
// be shown; when none does, "<name>:  Cannot Create Dialog Box" goes to
// standard error and the dialog answers -1.
bool CanShowDialog(const char* name);

}  // namespace plugin_common
