#include "gui/plugins/walk_me_form.h"

#include <QStringList>

#include "core/ui/plugin_dialogs.h"
#include "ui_walk_me_dialog.h"

namespace vabix {

WalkMeForm::WalkMeForm(QWidget* parent) : QDialog(parent) {
  ::Ui::WalkMeDialog ui;
  ui.setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  QStringList texts;
  for (std::string_view text : kWalkThroughTexts) {
    texts.append(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
  }
  // The first text is the introduction; a blank line sets the steps off.
  ui.texts->setText(texts.first() + QStringLiteral("\n\n") + texts.mid(1).join(QLatin1Char('\n')));
  connect(ui.c1, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace vabix
