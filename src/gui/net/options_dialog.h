#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/net/network_options.h"
#include "core/ui/ui.h"

class Ui_OptionsDialog;

// Dialog 130, "Harvestor Options": the e-mail address (1000), the browser
// (1003) with "B&rowse..." (3), the HTTP proxy (1001) and its port (1002, at
// most 10 characters), and the largest answer page kept in megabytes (1004,
// [Options] MaxPageMegabytes). It checks nothing but the page size's range;
// the core writes the values.
namespace vabix {

class OptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Answers the Browse button's file dialog: the chosen file's full path, or
  // nothing on Cancel. QtUi::ChooseFile fits.
  using FileChooser = std::function<std::optional<std::string>(const FileDialogRequest&)>;

  // Shows `options` in the controls. `options` must outlive the dialog; it
  // is written only on OK. An empty `choose_file` uses a plain file dialog.
  OptionsDialog(NetworkOptions& options, FileChooser choose_file, QWidget* parent = nullptr);
  ~OptionsDialog() override;

  void accept() override;

 private:
  void Browse();
  NetworkOptions TakeControls() const;
  void ShowValues(const NetworkOptions& values);

  NetworkOptions& options_;
  FileChooser choose_file_;
  std::unique_ptr<Ui_OptionsDialog> ui_;
};

// Runs the dialog modally over `parent`: what Ui::EditNetworkOptions does on
// the screen.
DialogResult EditNetworkOptionsDialog(NetworkOptions& options,
                                      const OptionsDialog::FileChooser& choose_file,
                                      QWidget* parent);

}  // namespace vabix
