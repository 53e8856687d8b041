/*
 * Copies the network options into the dialog's controls and back. ShowValues fills the controls,
 * TakeControls reads them into a fresh NetworkOptions, and the caller's struct is assigned only in
 * accept, so Cancel has nothing to undo. Browse goes through the same pair, which is why text
 * typed but not yet confirmed survives it.
 */
#include "gui/net/options_dialog.h"

#include <QFileDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>

#include "gui/app/display_text.h"
#include "gui/app/qt_ui.h"
#include "ui_options_dialog.h"

namespace vabix {

OptionsDialog::OptionsDialog(NetworkOptions& options, FileChooser choose_file, QWidget* parent)
    : QDialog(parent),
      options_(options),
      choose_file_(std::move(choose_file)),
      ui_(std::make_unique<Ui_OptionsDialog>()) {
  ui_->setupUi(this);
  ui_->c1002->setMaxLength(kProxyPortMaxChars);
  // The range must come before ShowValues: a QSpinBox starts out with 0 to 99, so a value of 500
  // set first would be cut to 99.
  ui_->c1004->setRange(kMinPageMegabytes, kMaxPageMegabytes);
  ShowValues(options_);
  connect(ui_->c1, &QPushButton::clicked, this, &OptionsDialog::accept);
  connect(ui_->c2, &QPushButton::clicked, this, &OptionsDialog::reject);
  connect(ui_->c3, &QPushButton::clicked, this, &OptionsDialog::Browse);
}

// Defined here because unique_ptr needs the complete Ui_OptionsDialog to delete it, and the header
// only declares that class.
OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::accept() {
  options_ = TakeControls();
  QDialog::accept();
}

void OptionsDialog::Browse() {
  NetworkOptions values = TakeControls();
  const FileDialogRequest request = BrowseWithRequest();
  std::optional<std::string> chosen =
      choose_file_ ? choose_file_(request) : RunFileDialog(this, request);
  if (!chosen) return;
  values.browser = *chosen;
  ShowValues(values);
}

// A field added to NetworkOptions needs a line here and in ShowValues; without one, OK would
// replace its value with the default.
NetworkOptions OptionsDialog::TakeControls() const {
  NetworkOptions values;
  values.email_address = DisplayToBytes(ui_->c1000->text());
  values.browser = DisplayToBytes(ui_->c1003->text());
  values.proxy_server = DisplayToBytes(ui_->c1001->text());
  values.proxy_port = DisplayToBytes(ui_->c1002->text());
  values.max_page_megabytes = ui_->c1004->value();
  return values;
}

void OptionsDialog::ShowValues(const NetworkOptions& values) {
  ui_->c1000->setText(BytesToDisplay(values.email_address));
  ui_->c1003->setText(BytesToDisplay(values.browser));
  ui_->c1001->setText(BytesToDisplay(values.proxy_server));
  ui_->c1002->setText(BytesToDisplay(values.proxy_port));
  ui_->c1004->setValue(values.max_page_megabytes);
}

DialogResult EditNetworkOptionsDialog(NetworkOptions& options,
                                      const OptionsDialog::FileChooser& choose_file,
                                      QWidget* parent) {
  OptionsDialog dialog(options, choose_file, parent);
  return dialog.exec() == QDialog::Accepted ? DialogResult::kOk : DialogResult::kCancel;
}

}  // namespace vabix
