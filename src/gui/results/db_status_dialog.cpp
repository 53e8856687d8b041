/*
 * Shows ten counts in a modal dialog. The constructor turns each number into label text once, so
 * the struct is not needed afterwards and later changes to it do not appear.
 */
#include "gui/results/db_status_dialog.h"

#include "ui_db_status_dialog.h"

namespace vabix {

DbStatusDialog::DbStatusDialog(const DatabaseStatusCounts& counts, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<::Ui::DbStatusDialog>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  // QString::number() writes plain digits without group separators, so 12345 appears as 12345.
  const auto show = [](QLabel* label, long count) { label->setText(QString::number(count)); };
  show(ui_->c101, counts.total);
  show(ui_->c112, counts.new_count);
  show(ui_->c111, counts.modified);
  show(ui_->c110, counts.old_count);
  show(ui_->c104, counts.rejects);
  show(ui_->c105, counts.valid);
  show(ui_->c106, counts.monitored);
  show(ui_->c109, counts.non_monitored);
  show(ui_->c107, counts.viewed);
  show(ui_->c108, counts.non_viewed);
  connect(ui_->c1, &QPushButton::clicked, this, &QDialog::accept);
}

DbStatusDialog::~DbStatusDialog() = default;

}  // namespace vabix
