/*
 * Converts between stored bytes and Qt text for the dialogs, and checks for a running
 * QApplication.
 */
#include "plugins/common/dialog_text.h"

#include <QApplication>
#include <cstdio>

namespace plugin_common {

QString ToDisplay(const std::string& bytes) {
  QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() != QByteArray::fromStdString(bytes)) text = QString::fromLatin1(bytes);
  return text;
}

std::string FromDisplay(const QString& text, size_t limit) {
  std::string bytes = text.toUtf8().toStdString();
  if (bytes.size() <= limit) return bytes;
  // bytes[cut] is the first byte dropped. While it is a continuation byte, its character began
  // earlier and must go too: "aé" (3 bytes) with limit 2 gives "a".
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.resize(cut);
  return bytes;
}

bool CanShowDialog(const char* name) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) return true;
  std::fprintf(stderr, "%s:  Cannot Create Dialog Box\n", name);
  return false;
}

}  // namespace plugin_common
