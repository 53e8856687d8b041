/*
 * Lets the user edit one result's fields in a modal dialog. The constructor fills the widgets,
 * turning the status letter into one of four radios, and accept() does the reverse. Subject,
 * search and the three date lines are shown but not written back. Cancel bypasses accept(), so the
 * fields keep their values.
 */
#include "gui/results/url_edit_dialog.h"

#include "gui/app/display_text.h"
#include "ui_url_edit_dialog.h"

namespace vabix {
namespace {
constexpr int kHelpTopic = 89;
}  // namespace

UrlEditDialog::UrlEditDialog(ResultEditFields& fields, QWidget* parent)
    : QDialog(parent), fields_(fields), ui_(std::make_unique<::Ui::UrlEditDialog>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  ui_->c1004->setText(BytesToDisplay(fields.subject));
  ui_->c1003->setText(BytesToDisplay(fields.search));
  ui_->c1005->setText(BytesToDisplay(fields.title));
  ui_->c1006->setText(BytesToDisplay(fields.url));
  // Any other letter checks none of the four.
  switch (fields.status) {
    case 'N':
      ui_->c1011->setChecked(true);
      break;
    case 'M':
      ui_->c1013->setChecked(true);
      break;
    case 'O':
      ui_->c1012->setChecked(true);
      break;
    case 'R':
      ui_->c1014->setChecked(true);
      break;
    default:
      break;
  }
  ui_->c1008->setChecked(fields.monitor);
  ui_->c1016->setChecked(fields.viewed);
  ui_->c1009->setText(BytesToDisplay(fields.first_found_line));
  ui_->c1010->setText(BytesToDisplay(fields.modified_line));
  ui_->c1015->setText(BytesToDisplay(fields.tagged_line));
  connect(ui_->c1, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->c2, &QPushButton::clicked, this, &QDialog::reject);
  // Help is only announced as a signal; whoever is connected shows the topic.
  connect(ui_->c1025, &QPushButton::clicked, this, [this] { emit HelpRequested(kHelpTopic); });
}

UrlEditDialog::~UrlEditDialog() = default;

void UrlEditDialog::accept() {
  fields_.title = DisplayToBytes(ui_->c1005->text());
  fields_.url = DisplayToBytes(ui_->c1006->text());
  // With no radio checked the status stays as it was.
  if (ui_->c1011->isChecked()) fields_.status = 'N';
  // These pairs must mirror the switch in the constructor. The numbers do not follow its order: O
  // is 1012 and M is 1013, so a mismatch would change the status of a result that was merely
  // opened and confirmed.
  if (ui_->c1012->isChecked()) fields_.status = 'O';
  if (ui_->c1013->isChecked()) fields_.status = 'M';
  if (ui_->c1014->isChecked()) fields_.status = 'R';
  fields_.monitor = ui_->c1008->isChecked();
  fields_.viewed = ui_->c1016->isChecked();
  QDialog::accept();
}

}  // namespace vabix
