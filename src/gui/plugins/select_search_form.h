#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class SelectSearchDialog;
}

// SELSRCH, "Select A Search", on the screen: shows a SelectSearchModel and
// hands it what the user does. Opening it lists the engines.
namespace vabix {

class SelectSearchModel;

class SelectSearchForm : public QDialog {
  Q_OBJECT

 public:
  // `model` must outlive the form.
  SelectSearchForm(SelectSearchModel& model, QWidget* parent = nullptr);
  ~SelectSearchForm() override;

 private:
  void CreateSearch();

  SelectSearchModel& model_;
  std::unique_ptr<::Ui::SelectSearchDialog> ui_;
};

}  // namespace vabix
