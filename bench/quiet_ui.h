#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ui/ui.h"

namespace vabix {

// A Ui that shows nothing and answers every box with its default button, so
// that a benchmark times the core alone.
class QuietUi : public Ui {
 public:
  MsgAnswer ShowMessageBox(const MessageBoxRequest& request) override {
    return DefaultAnswer(request);
  }
  void SetStatusText(std::string_view) override {}
  void SetIncludePane(std::string_view) override {}
  void SetExcludePane(std::string_view) override {}
  void SetCountPane(std::string_view) override {}
  void PumpMessages() override {}
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return {}; }
  void SetClipboardText(std::string_view) override {}
  void ShowHelpTopic(int) override {}
  void SetTitle(std::string_view) override {}
  void ShowAbout(std::string_view, std::string_view) override {}
};

}  // namespace vabix
