#pragma once

#include <span>
#include <string_view>

// The check marks the document keeps in its "View" section, keyed by
// command id (core/env/command_ids.h). The document reads them when it
// opens; the View options (core/results/view_options.h) write them.
namespace vabix {

// A check mark kept in the document's "View" section.
struct ViewKey {
  int command_id;
  std::string_view key;
  bool default_on;
  // Changing it refreshes the letter panes and reloads the Results pane
  // (the logging switches and Keep Source do not).
  bool reloads;
};
// The sixteen marks of the "View" section, View items first.
std::span<const ViewKey> ViewKeys();
const ViewKey* FindViewKey(int command_id);

}  // namespace vabix
