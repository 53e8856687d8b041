#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ui/ui.h"

class QAbstractButton;
class QLineEdit;

namespace Ui {
class WRITEPREF;
class EDITPREF;
}  // namespace Ui

// WRITEPREF, "Attended Preferences", and EDITPREF, "Unattended Preferences
// (when using /U option)": the output kind (radios 1012, 1000, 1001, 1005),
// the file names (1021, 1020), the post-run program (1002, 1003), and either
// "Notify when &complete" (1035) or the "Before search begins:" group (1006,
// 1007, 1009, 1011). Which edit a Browse button fills and with which file
// dialog is the core's (FindBrowseButton); the form is written only on OK.
namespace vabix {

class WritePrefsDialog : public QDialog {
  Q_OBJECT

 public:
  using FileChooser = std::function<std::optional<std::string>(const FileDialogRequest&)>;

  // `form` (whose `unattended` chooses the dialog) must outlive the dialog.
  // "HTML &Format" runs `html_format`; "&Help" runs `help` with topic 28.
  WritePrefsDialog(WritePrefsForm& form, std::function<void()> html_format, FileChooser choose_file,
                   std::function<void(int)> help, QWidget* parent = nullptr);
  ~WritePrefsDialog() override;

  void accept() override;

 private:
  template <typename T>
  T* Control(int id) const;
  void UpdateFormatButton();
  void Browse(int button);

  WritePrefsForm& form_;
  std::function<void()> html_format_;
  FileChooser choose_file_;
  std::function<void(int)> help_;
  std::unique_ptr<::Ui::WRITEPREF> attended_;
  std::unique_ptr<::Ui::EDITPREF> unattended_;
};

// Runs the dialog modally: what Ui::EditWritePrefsDialog does on the screen.
DialogResult RunWritePrefsDialog(WritePrefsForm& form, const std::function<void()>& html_format,
                                 const WritePrefsDialog::FileChooser& choose_file,
                                 const std::function<void(int)>& help, QWidget* parent);

}  // namespace vabix
