/*
 * Runs one wizard step as a thin view over a model. The constructor builds the layout for the
 * model's kind, then sorts the numbered widgets into edits, labels and buttons. User input goes to
 * the model first, and Sync() then copies the model's state back to the controls. Buttons that
 * cannot be checked go through Press(), where a nonzero answer from the model closes the dialog.
 */
#include "gui/plugins/wizard_step_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/ui/plugin_dialogs.h"
#include "gui/app/display_text.h"
#include "ui_wyz_keywords.h"
#include "ui_wyz_searchnow.h"
#include "ui_wyz_subject.h"

namespace vabix {
namespace {

// The control number a widget's name gives; 0 for a widget without one.
int ControlId(const QObject* widget) {
  // toInt() clears ok for a name that is not a number: "1004" gives 1004, while "label" gives 0
  // and the widget is passed over.
  bool ok = false;
  const int id = widget->objectName().toInt(&ok);
  return ok ? id : 0;
}

}  // namespace

WizardStepForm::WizardStepForm(WizardStepModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
  // The generated objects can be temporaries because they merely hold pointers; the widgets
  // themselves become children of this dialog.
  switch (model.kind()) {
    case WizardStepModel::Kind::kSubject:
      ::Ui::WyzSubjectDialog().setupUi(this);
      break;
    case WizardStepModel::Kind::kKeywords:
      ::Ui::WyzKeywordsDialog().setupUi(this);
      break;
    case WizardStepModel::Kind::kSearchNow:
      ::Ui::WyzSearchNowDialog().setupUi(this);
      break;
  }
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(BytesToDisplay(model.caption()));
  for (QLineEdit* edit : findChildren<QLineEdit*>()) {
    const int id = ControlId(edit);
    if (id == 0) continue;
    edits_.append(edit);
    // Filled before textChanged is connected, so the opening text is not written back to the
    // model.
    edit->setText(BytesToDisplay(model.Text(id)));
    connect(edit, &QLineEdit::textChanged, this, [this, id](const QString& text) {
      model_.SetText(id, DisplayToBytes(text));
      Sync();
    });
  }
  for (QLabel* label : findChildren<QLabel*>()) {
    if (ControlId(label) != 0) labels_.append(label);
  }
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
    const int id = ControlId(button);
    if (id == 0) continue;
    buttons_.append(button);
    if (button->isCheckable()) {
      // Uses clicked rather than toggled, so the setChecked() calls in Sync() do not come back
      // here as user input.
      connect(button, &QAbstractButton::clicked, this, [this, id](bool checked) {
        model_.SetChecked(id, checked);
        Sync();
      });
    } else {
      connect(button, &QAbstractButton::clicked, this, [this, id] { Press(id); });
      if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setDefault(id == model.default_button());
      }
    }
  }
  Sync();
  if (!edits_.isEmpty()) edits_.first()->setFocus();
}

WizardStepForm::~WizardStepForm() = default;

// Goes through the model like a button press, so the dialog stays open if the model answers 0.
void WizardStepForm::reject() { Press(wizard::kCancel); }

void WizardStepForm::Sync() {
  for (QLabel* label : labels_) label->setText(BytesToDisplay(model_.Text(ControlId(label))));
  // The text of an edit is deliberately not set here: Sync() runs on each keystroke, and rewriting
  // the text would move the cursor.
  for (QLineEdit* edit : edits_) edit->setEnabled(model_.IsEnabled(ControlId(edit)));
  for (QAbstractButton* button : buttons_) {
    const int id = ControlId(button);
    button->setEnabled(model_.IsEnabled(id));
    if (button->isCheckable()) button->setChecked(model_.IsChecked(id));
  }
}

void WizardStepForm::Press(int button) {
  const int result = model_.Press(button);
  if (result != 0) {
    done(result);
    return;
  }
  Sync();
}

}  // namespace vabix
