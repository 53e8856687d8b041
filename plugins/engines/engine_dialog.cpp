/*
 * Shows one search of a preset for editing and writes it on OK. One form serves every preset: the
 * template widgets are always filled but shown only when user_template is set. The handlers use
 * locals by reference, which works because the dialog runs entirely inside exec and is destroyed
 * with the function's frame.
 */
#include "engine_dialog.h"

#include <QMessageBox>

#include "plugins/common/dialog_text.h"
#include "ui_engine_dialog.h"

namespace engines {

using plugin_common::FromDisplay;
using plugin_common::ToDisplay;

int RunEngineDialog(QWidget* owner, const Preset& preset, SearchRecord& record) {
  if (!plugin_common::CanShowDialog("ENGINE")) return -1;
  // Everything made here lives on this stack frame: the library is unloaded
  // right after.
  QDialog dialog(owner);
  Ui::EngineDialog ui;
  ui.setupUi(&dialog);
  dialog.setWindowTitle(QString::fromUtf8(preset.name));
  dialog.setWindowModality(Qt::ApplicationModal);
  ui.c100->setText(ToDisplay(record.title));
  ui.c101->setText(ToDisplay(record.keywords));
  ui.c109->setChecked(record.all_words != 0);
  ui.c102->setText(ToDisplay(record.url_template));
  ui.c110->setChecked(record.feed);
  ui.labelTemplate->setVisible(preset.user_template);
  ui.c102->setVisible(preset.user_template);
  ui.c110->setVisible(preset.user_template);
  ui.c1->setEnabled(!record.title.empty());
  ui.c100->setFocus();

  QObject::connect(ui.c100, &QLineEdit::textChanged, &dialog,
                   [&ui](const QString& text) { ui.c1->setEnabled(!text.isEmpty()); });
  QObject::connect(ui.c1, &QPushButton::clicked, &dialog, [&] {
    if (ui.c100->text().isEmpty()) return;
    // The typed values go into a copy, so a failed write leaves record as it was and the dialog
    // open for another try.
    SearchRecord typed = record;
    typed.title = FromDisplay(ui.c100->text(), 79);
    typed.keywords = FromDisplay(ui.c101->text(), 511);
    typed.all_words = ui.c109->isChecked() ? 1 : 0;
    // A hidden field still holds the text set from the record, so a preset without a user template
    // passes the stored value on.
    typed.url_template = FromDisplay(ui.c102->text(), 511);
    typed.feed = ui.c110->isChecked();
    std::string error;
    if (!WriteDefinition(preset, typed, &error)) {
      QMessageBox::warning(&dialog, QStringLiteral("Error"), QString::fromUtf8(error));
      return;
    }
    record = typed;
    dialog.done(1);
  });
  QObject::connect(ui.c2, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
  const int result = dialog.exec();
  // Escape and the window's close button make exec return 0, which becomes 2 here, the same as
  // Cancel.
  return result == 1 ? 1 : 2;
}

}  // namespace engines
