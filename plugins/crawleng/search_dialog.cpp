#include "search_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "ui_search_dialog.h"

namespace crawleng {
namespace {

// The file's bytes are shown as UTF-8 when they are valid UTF-8, otherwise
// as Latin-1, so no byte is lost either way.
QString ToDisplay(const std::string& bytes) {
  QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() != QByteArray::fromStdString(bytes)) text = QString::fromLatin1(bytes);
  return text;
}

// At most `limit` bytes of the typed text as UTF-8, never ending inside a
// character.
std::string FromDisplay(const QString& text, size_t limit) {
  std::string bytes = text.toUtf8().toStdString();
  if (bytes.size() <= limit) return bytes;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.resize(cut);
  return bytes;
}

}  // namespace

int RunSearchDialog(QWidget* owner, SearchRecord& record) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    // Without a running Qt application no window, not even a message box,
    // can be shown.
    std::fputs("SEARCH:  Cannot Create Dialog Box\n", stderr);
    return -1;
  }
  // Everything made here lives on this stack frame and is gone when the
  // function returns: the library is unloaded right after.
  QDialog dialog(owner);
  Ui::CrawlSearchDialog ui;
  ui.setupUi(&dialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  ui.c100->setText(ToDisplay(record.title));
  ui.c101->setText(ToDisplay(record.keywords));
  ui.c1->setEnabled(OkEnabled(record.title));
  for (std::string_view choice : kHitsChoices) {
    ui.c108->addItem(QString::fromLatin1(choice.data(), static_cast<int>(choice.size())));
  }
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
    dialog.done(2);
  });
  QObject::connect(ui.c2, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
  const int result = dialog.exec();
  // Escape and the window's close button end the dialog as Cancel.
  return result == 1 ? 1 : 2;
}

}  // namespace crawleng
