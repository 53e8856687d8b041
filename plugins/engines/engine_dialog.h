#pragma once

#include "presets.h"

class QWidget;

// The dialog of an engine of the preset table: the search's title, its
// keywords and whether all words must appear; for "Feed or page" also the
// URL template with {q} and whether the answer is a feed.
namespace engines {

// Runs the dialog, owned by `owner` (may be null), on `record` (read from
// its section). OK (enabled while the title is not empty) writes the
// definition and returns 1; a record that cannot make a request is
// explained and the dialog stays open. Cancel returns 2 and writes
// nothing; -1 when there is no Qt application to show the dialog in.
int RunEngineDialog(QWidget* owner, const Preset& preset, SearchRecord& record);

}  // namespace engines
