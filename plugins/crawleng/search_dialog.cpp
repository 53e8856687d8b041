/*
 * Shows one search for editing and stores it when OK is pressed. The widgets are filled from the
 * record first, then the handlers are connected, and exec runs the dialog until a handler or
 * closing the window ends it. The handlers hold references to locals of the function, which stay
 * valid because exec returns before they go.
 */
#include "search_dialog.h"

#include <QMessageBox>

#include "plugins/common/dialog_text.h"
#include "ui_search_dialog.h"

namespace crawleng {

using plugin_common::FromDisplay;
using plugin_common::ToDisplay;

int RunSearchDialog(QWidget* owner, SearchRecord& record) {
  if (!plugin_common::CanShowDialog("SEARCH")) return -1;
  // Everything made here lives on this stack frame and is gone when the
  // function returns: the library is unloaded right after.
  QDialog dialog(owner);
  Ui::CrawlSearchDialog ui;
  ui.setupUi(&dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  ui.c100->setText(ToDisplay(record.title));
  ui.c101->setText(ToDisplay(record.keywords));
  // The textChanged handler is not connected yet, so the first state is set here.
  ui.c1->setEnabled(OkEnabled(record.title));
  for (std::string_view choice : kHitsChoices) {
    ui.c108->addItem(QString::fromLatin1(choice.data(), static_cast<int>(choice.size())));
  }
  // A stored "75" selects nothing and is kept on OK, while a stored "5" selects "500" and OK then
  // stores that.
  ui.c108->setCurrentIndex(HitsChoiceFor(record.hits));
  ui.c109->setChecked(record.and_words != 0);
  ui.c100->setFocus();

  QObject::connect(ui.c100, &QLineEdit::textChanged, &dialog,
                   [&ui](const QString& text) { ui.c1->setEnabled(!text.isEmpty()); });
  QObject::connect(ui.c1, &QPushButton::clicked, &dialog, [&] {
    if (ui.c100->text().isEmpty()) return;
    record.title = FromDisplay(ui.c100->text(), kMaxTitle - 1);
    record.keywords = FromDisplay(ui.c101->text(), kMaxKeywords);
    record.and_words = ui.c109->isChecked() ? 1 : 0;
    if (ui.c108->currentIndex() >= 0) record.hits = ui.c108->currentText().toStdString();
    if (WriteRecord(record)) {
      dialog.done(1);
      return;
    }
    QMessageBox::warning(
        &dialog, QStringLiteral("Error"),
        QStringLiteral("The search could not be written to\n") + ToDisplay(record.file));
    // After a failed write the dialog still closes, with the same result as Cancel.
    dialog.done(2);
  });
  QObject::connect(ui.c2, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
  const int result = dialog.exec();
  // Escape and the window's close button end the dialog as Cancel.
  return result == 1 ? 1 : 2;
}

}  // namespace crawleng
