#pragma once

#include <QDialog>
#include <QList>

class QAbstractButton;
class QLabel;
class QLineEdit;

// A step of the walk-through wizard on the screen (WYZ_SUBJECT,
// WYZ_KEYWORDS, WYZ_SEARCHNOW): the form of the model's kind, whose
// controls are named by their numbers. Every control shows what the model
// says; every edit, click and button goes to the model, and after each the
// controls are brought up to date. A button the model closes the step with
// ends the dialog with that number as its result; Escape is Cancel (2).
namespace vabix {

class WizardStepModel;

class WizardStepForm : public QDialog {
  Q_OBJECT

 public:
  // `model` must outlive the form.
  WizardStepForm(WizardStepModel& model, QWidget* parent = nullptr);
  ~WizardStepForm() override;

  void reject() override;

 private:
  // Enabled and checked states, and the labels, from the model.
  void Sync();
  void Press(int button);

  WizardStepModel& model_;
  QList<QLineEdit*> edits_;
  QList<QLabel*> labels_;
  QList<QAbstractButton*> buttons_;
};

}  // namespace vabix
