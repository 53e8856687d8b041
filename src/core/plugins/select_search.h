#pragma once

#include <string>
#include <vector>

#include "core/ui/plugin_dialogs.h"

// SELSRCH, "Select A Search": the installed engines for one subject, each
// able to make a search through its own dialog; and the Add One Search
// command that opens it.
namespace vabix {

class AppContext;
class CSubject;
class Ui;

// Lists the engines of the program's folder in the order the folder returns
// them: each one's GETSEARCHNAME into `names`, its path at the same position
// of `paths`. An engine that cannot be loaded, lacks GETSEARCHNAME or
// answers an empty name is reported in a box and left out.
void ListSearchEngines(Ui& ui, const std::string& program_dir, std::vector<std::string>* names,
                       std::vector<std::string>* paths);

// The description of the engine at `path` as the description box shows it:
// its GETSEARCHDESCRIPTION text, or "No Description Available" (no such
// export), "Description not loaded" (a negative answer), "Empty
// Description". False, after a box, when the library cannot be loaded.
bool ShowEngineDescription(Ui& ui, const std::string& path, std::string* description);

class SelectSearchDialog : public SelectSearchModel {
 public:
  // For `subject`, whose next search takes `number`. The subject and the
  // application outlive the dialog.
  SelectSearchDialog(AppContext& app, CSubject& subject, int number);

  std::string caption() const override;
  void Open() override;
  const std::vector<std::string>& names() const override { return names_; }
  const std::vector<std::string>& paths() const override { return paths_; }
  int selected() const override { return selected_; }
  void Select(int row) override;
  const std::string& description() const override { return description_; }
  // A search the engine wrote becomes the subject's next search: it takes
  // the dialog's number, and the number and the subject's counter advance.
  // A cancelled attempt keeps the number for the next one.
  void CreateSearch(void* owner) override;

  int number() const { return number_; }

 private:
  AppContext& app_;
  CSubject& subject_;
  std::string title_;  // at most 80 characters
  int number_;
  std::vector<std::string> names_;
  std::vector<std::string> paths_;
  int selected_ = -1;
  std::string description_;
};

// Add One Search (4002): the selected subject's next search number, Select
// A Search with it, then the subject's searches listed again.
void AddOneSearch(AppContext& app);

}  // namespace vabix
