/*
 * Maps a wizard button's number to its plain label; it keeps no state, and a number outside the
 * six cases yields an empty string.
 */
#include "core/ui/plugin_dialogs.h"

namespace vabix {

std::string_view WizardButtonText(int button) {
  switch (button) {
    case wizard::kCancel:
      return "Cancel";
    case wizard::kCreateMore:
      return "Create More Searches - Different Keywords";
    case wizard::kNext:
      return "Next >";
    case wizard::kHelp:
      return "Help";
    case wizard::kFinish:
      return "Finish";
    case wizard::kStop:
      return "Stop";
    default:
      return "";
  }
}

}  // namespace vabix
