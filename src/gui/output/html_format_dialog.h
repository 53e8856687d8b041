#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "core/ui/ui.h"

namespace Ui {
class HTMLFORMAT;
}  // namespace Ui

// HTMLFORMAT, "Write HTML Format": the primary (1017, 1018) and secondary
// (1019, 1020) grouping, the include (1007 to 1010) and exclude (1011 to
// 1016) boxes, and the order (radios 1024, 1025). A click on a box hands the
// form to the core's rule and shows what it leaves; the form is written back
// only on OK.
namespace vabix {

class HtmlFormatDialog : public QDialog {
  Q_OBJECT

 public:
  using ClickRule = std::function<void(HtmlFormatForm&, int)>;

  // `form` must outlive the dialog. "&Help" (3) runs `help` with topic 28.
  HtmlFormatDialog(HtmlFormatForm& form, ClickRule on_click, std::function<void(int)> help,
                   QWidget* parent = nullptr);
  ~HtmlFormatDialog() override;

  void accept() override;

 private:
  HtmlFormatForm TakeControls() const;
  void ShowForm(const HtmlFormatForm& form);
  void Clicked(int control);

  HtmlFormatForm& form_;
  ClickRule on_click_;
  std::function<void(int)> help_;
  std::unique_ptr<::Ui::HTMLFORMAT> ui_;
  bool secondary_enabled_ = true;
};

DialogResult RunHtmlFormatDialog(HtmlFormatForm& form, const HtmlFormatDialog::ClickRule& on_click,
                                 const std::function<void(int)>& help, QWidget* parent);

}  // namespace vabix
