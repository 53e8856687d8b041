#include "gui/net/options_dialog.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStringList>

#include "ui_options_dialog.h"

namespace vabix {

namespace {

QString ToDisplay(const std::string& bytes) { return QString::fromUtf8(bytes); }
std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

// "Name (*.a)|*.a|All (*.*)|*.*||" as the file dialog's list of filters.
QString QtFilters(const std::string& filter) {
  QStringList parts = ToDisplay(filter).split(QLatin1Char('|'));
  QStringList names;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (!parts[i].isEmpty()) names << parts[i];
  }
  return names.join(QStringLiteral(";;"));
}

std::optional<std::string> PlainFileDialog(QWidget* parent, const FileDialogRequest& request) {
  QString chosen = QFileDialog::getOpenFileName(
      parent, ToDisplay(request.title), ToDisplay(request.initial_path), QtFilters(request.filter));
  if (chosen.isEmpty()) return std::nullopt;
  return ToBytes(chosen);
}

}  // namespace

OptionsDialog::OptionsDialog(NetworkOptions& options, FileChooser choose_file, QWidget* parent)
    : QDialog(parent),
      options_(options),
      choose_file_(std::move(choose_file)),
      ui_(std::make_unique<Ui_OptionsDialog>()) {
  ui_->setupUi(this);
  ui_->c1002->setMaxLength(kProxyPortMaxChars);
  ShowValues(options_);
  connect(ui_->c1, &QPushButton::clicked, this, &OptionsDialog::accept);
  connect(ui_->c2, &QPushButton::clicked, this, &OptionsDialog::reject);
  connect(ui_->c3, &QPushButton::clicked, this, &OptionsDialog::Browse);
}

OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::accept() {
  options_ = TakeControls();
  QDialog::accept();
}

void OptionsDialog::Browse() {
  NetworkOptions values = TakeControls();
  const FileDialogRequest request = BrowseWithRequest();
  std::optional<std::string> chosen =
      choose_file_ ? choose_file_(request) : PlainFileDialog(this, request);
  if (!chosen) return;
  values.browser = *chosen;
  ShowValues(values);
}

NetworkOptions OptionsDialog::TakeControls() const {
  NetworkOptions values;
  values.email_address = ToBytes(ui_->c1000->text());
  values.browser = ToBytes(ui_->c1003->text());
  values.proxy_server = ToBytes(ui_->c1001->text());
  values.proxy_port = ToBytes(ui_->c1002->text());
  return values;
}

void OptionsDialog::ShowValues(const NetworkOptions& values) {
  ui_->c1000->setText(ToDisplay(values.email_address));
  ui_->c1003->setText(ToDisplay(values.browser));
  ui_->c1001->setText(ToDisplay(values.proxy_server));
  ui_->c1002->setText(ToDisplay(values.proxy_port));
}

DialogResult EditNetworkOptionsDialog(NetworkOptions& options,
                                      const OptionsDialog::FileChooser& choose_file,
                                      QWidget* parent) {
  OptionsDialog dialog(options, choose_file, parent);
  return dialog.exec() == QDialog::Accepted ? DialogResult::kOk : DialogResult::kCancel;
}

}  // namespace vabix
