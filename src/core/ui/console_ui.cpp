#include "core/ui/console_ui.h"

namespace vabix {

ConsoleUi::ConsoleUi(std::ostream& err, std::ostream& out) : err_(err), out_(out) {}

MsgAnswer ConsoleUi::ShowMessageBox(const MessageBoxRequest& request) {
  err_ << request.caption << ": " << request.text << '\n';
  err_.flush();
  // Nobody is there to look: a scheduled run starts only the programs its
  // preferences name.
  if (request.yes_opens_viewer && request.buttons == MsgButtons::kYesNo) return MsgAnswer::kNo;
  return DefaultAnswer(request);
}

std::optional<std::string> ConsoleUi::ChooseFile(const FileDialogRequest&) { return std::nullopt; }

void ConsoleUi::ShowAbout(std::string_view name, std::string_view version) {
  out_ << name << ' ' << version << '\n';
}

}  // namespace vabix
