#pragma once

#include <QDialog>
#include <memory>

#include "core/ui/ui.h"

namespace Ui {
class UrlEditDialog;
}

// URLEDIT, "Add/Edit URL": shows one result's fields and gives back what
// the user changed. The dialog checks nothing; the core applies the fields.
namespace vabix {

class UrlEditDialog : public QDialog {
  Q_OBJECT

 public:
  // `fields` must outlive the dialog; it is written only on OK.
  UrlEditDialog(ResultEditFields& fields, QWidget* parent = nullptr);
  ~UrlEditDialog() override;

  void accept() override;

 signals:
  // "&Help" (1025): the dialog stays open.
  void HelpRequested(int topic);

 private:
  ResultEditFields& fields_;
  std::unique_ptr<::Ui::UrlEditDialog> ui_;
};

}  // namespace vabix
