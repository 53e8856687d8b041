/*
 * Presents a model's names, paths and description in a modal dialog and passes row changes and
 * create requests back to it. The lists are filled once, after the model is opened, while the
 * description is fetched again for each newly selected row. Creating a search leaves the dialog
 * open; c2 closes it as accepted.
 */
#include "gui/plugins/select_search_form.h"

#include "core/ui/plugin_dialogs.h"
#include "gui/app/display_text.h"
#include "ui_select_search_dialog.h"

namespace vabix {

SelectSearchForm::SelectSearchForm(SelectSearchModel& model, QWidget* parent)
    : QDialog(parent), model_(model), ui_(std::make_unique<::Ui::SelectSearchDialog>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(BytesToDisplay(model.caption()));
  model.Open();
  for (const std::string& name : model.names()) ui_->c1000->addItem(BytesToDisplay(name));
  for (const std::string& path : model.paths()) ui_->c1001->addItem(BytesToDisplay(path));
  // Set before the row signal is connected, so the model is not told to select its own row again;
  // the description is therefore filled by hand below.
  ui_->c1000->setCurrentRow(model.selected());
  ui_->c1002->setPlainText(BytesToDisplay(model.description()));
  connect(ui_->c1000, &QListWidget::currentRowChanged, this, [this](int row) {
    model_.Select(row);
    ui_->c1002->setPlainText(BytesToDisplay(model_.description()));
  });
  connect(ui_->c1000, &QListWidget::itemDoubleClicked, this, [this] { CreateSearch(); });
  connect(ui_->c1, &QPushButton::clicked, this, [this] { CreateSearch(); });
  connect(ui_->c2, &QPushButton::clicked, this, &QDialog::accept);
  ui_->c1000->setFocus();
}

SelectSearchForm::~SelectSearchForm() = default;

void SelectSearchForm::CreateSearch() {
  // The engine's dialog belongs to this one.
  model_.CreateSearch(static_cast<QWidget*>(this));
}

}  // namespace vabix
