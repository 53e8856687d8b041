#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/ui/plugin_dialogs.h"
#include "platform/files.h"
#include "support/scripted_ui.h"
#include "support/temp_folder.h"

// What the engine and wizard tests share: a scripted Ui that also scripts
// the engines' and the wizard's dialogs, and an application whose program
// folder is a temporary folder the test copies engines into.
namespace vabix::test {

// The engines the build made: CRAWLENG.S32 beside the program, the test
// engines (tests/plugins) each in a folder of its own. The test's target
// defines VABIX_PROGRAM_DIR and VABIX_TEST_ENGINES_DIR.
inline std::string BuiltEngine(const std::string& name) {
  if (name == "CRAWLENG") return std::string(VABIX_PROGRAM_DIR) + "/CRAWLENG.S32";
  return std::string(VABIX_TEST_ENGINES_DIR) + "/" + name + "/" + name + ".S32";
}

class PluginUi : public ScriptedUi {
 public:
  // Whether engines may open their dialogs (false: as without a display).
  bool display = true;
  // Run when Select A Search is shown; none: it closes at once.
  std::function<void(SelectSearchModel&)> select_search;
  // One handler per wizard step shown, in order; when none is left a step
  // answers with its default button. The handler returns the closing
  // number.
  std::deque<std::function<int(WizardStepModel&)>> steps;
  // The captions of the steps shown, in order.
  std::vector<std::string> step_captions;
  int walk_through_steps_shown = 0;
  std::vector<int> posted_commands;

  bool RunSelectSearchDialog(SelectSearchModel& model) override {
    model.Open();
    if (select_search) select_search(model);
    return true;
  }
  int RunWizardStep(WizardStepModel& step) override {
    step_captions.push_back(step.caption());
    if (steps.empty()) return AnswerWithDefault(step);
    auto handler = std::move(steps.front());
    steps.pop_front();
    return handler(step);
  }
  void ShowWalkThroughSteps() override { ++walk_through_steps_shown; }
  bool CanShowPluginDialogs() const override { return display; }
  void* PluginWindow() override { return this; }
  void PostCommand(int command_id) override { posted_commands.push_back(command_id); }
};

struct PluginFixture {
  PluginFixture() : app(std::make_unique<CAgentApp>(ui, folder.File("vabix"))) {}

  // Copies built engines into the program's folder under their own names,
  // or under `as` when given.
  std::string Install(const std::string& name, const std::string& as = "") const {
    const std::string target = folder.File((as.empty() ? name : as) + ".S32");
    std::filesystem::copy_file(BuiltEngine(name), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  // The names of the program folder's *.S32 files as the folder returns
  // them.
  std::vector<std::string> FolderOrder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".S32") names.push_back(name);
    }
    return names;
  }
  // A document D with the subject Pets whose file holds `sections`, opened;
  // returns the subject.
  CSubject& OpenDocumentWithSubject(const std::string& sections = "") {
    const std::string dir = folder.MakeFolder("D.DIR");
    folder.Write("D.DIR/PETS1.SSS", "[Header]\r\nTitle=Pets\r\n" + sections);
    const std::string doc =
        folder.Write("D.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=D\r\nDir=" + dir + "\r\n");
    app->doc().OnOpenDocument(doc);
    return *app->doc().subjects().front();
  }
  // What the test engines traced for the subject file `file`.
  static std::string Trace(const std::string& file) { return ReadFile(file + ".trace"); }

  TempFolder folder;
  PluginUi ui;
  std::unique_ptr<CAgentApp> app;
};

}  // namespace vabix::test
