/*
 * Edits a grouping form through buttons that are looked up by object name, the control number in
 * decimal. A click on a wired box gathers the controls into a fresh form, passes it to the
 * caller's rule and shows the outcome, so the rule sees the box already toggled. The caller's form
 * is read at opening and replaced in accept(), so Cancel leaves it as it was.
 */
#include "gui/output/html_format_dialog.h"

#include <QAbstractButton>
#include <QPushButton>

#include "ui_html_format_dialog.h"

namespace vabix {
namespace {

constexpr int kHelpTopic = 28;
constexpr int kControls[] = {1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014,
                             1015, 1016, 1017, 1018, 1019, 1020, 1024, 1025};

}  // namespace

HtmlFormatDialog::HtmlFormatDialog(HtmlFormatForm& form, ClickRule on_click,
                                   std::function<void(int)> help, QWidget* parent)
    : QDialog(parent),
      form_(form),
      on_click_(std::move(on_click)),
      help_(std::move(help)),
      ui_(std::make_unique<::Ui::HTMLFORMAT>()) {
  ui_->setupUi(this);
  setWindowModality(Qt::ApplicationModal);
  ShowForm(form);
  // The radios 1024 and 1025 lie above the 1020 limit below, so clicking them runs no rule;
  // TakeControls() still reads them.
  for (const int id : kControls) {
    auto* box = findChild<QAbstractButton*>(QString::number(id));
    // Only a click applies a rule: the opening state is shown as stored.
    if (id <= 1020) connect(box, &QAbstractButton::clicked, this, [this, id] { Clicked(id); });
  }
  connect(ui_->c1, &QPushButton::clicked, this, &HtmlFormatDialog::accept);
  connect(ui_->c2, &QPushButton::clicked, this, &HtmlFormatDialog::reject);
  connect(ui_->c3, &QPushButton::clicked, this, [this] {
    if (help_) help_(kHelpTopic);
  });
}

HtmlFormatDialog::~HtmlFormatDialog() = default;

HtmlFormatForm HtmlFormatDialog::TakeControls() const {
  HtmlFormatForm form;
  for (const int id : kControls) {
    form.checked[id] = findChild<QAbstractButton*>(QString::number(id))->isChecked();
  }
  // No control shows this flag, so it is carried in the member from the last ShowForm(); otherwise
  // a click or OK would drop it.
  form.secondary_enabled = secondary_enabled_;
  return form;
}

void HtmlFormatDialog::ShowForm(const HtmlFormatForm& form) {
  for (const int id : kControls) {
    // setChecked() does not emit clicked, so showing a form cannot lead back into Clicked().
    findChild<QAbstractButton*>(QString::number(id))->setChecked(form.IsChecked(id));
  }
  secondary_enabled_ = form.secondary_enabled;
  ui_->c1019->setEnabled(form.secondary_enabled);
  ui_->c1020->setEnabled(form.secondary_enabled);
}

void HtmlFormatDialog::Clicked(int control) {
  HtmlFormatForm form = TakeControls();
  if (on_click_) on_click_(form, control);
  ShowForm(form);
}

void HtmlFormatDialog::accept() {
  form_ = TakeControls();
  QDialog::accept();
}

DialogResult RunHtmlFormatDialog(HtmlFormatForm& form, const HtmlFormatDialog::ClickRule& on_click,
                                 const std::function<void(int)>& help, QWidget* parent) {
  HtmlFormatDialog dialog(form, on_click, help, parent);
  return dialog.exec() == QDialog::Accepted ? DialogResult::kOk : DialogResult::kCancel;
}

}  // namespace vabix
