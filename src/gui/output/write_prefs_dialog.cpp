/*
 * Edits one preferences form through either of two generated layouts, picked by the form's
 * unattended flag. The constructor copies the form into the controls and then wires them; accept()
 * copies them back, so Cancel leaves the form alone. Controls are found by type and by their
 * number as object name, which lets both layouts share most of the code. Text passes through
 * BytesToDisplay() on the way in and DisplayToBytes() on the way out.
 */
#include "gui/output/write_prefs_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/output/write_prefs.h"
#include "gui/app/display_text.h"
#include "ui_edit_pref_dialog.h"
#include "ui_write_pref_dialog.h"

namespace vabix {
namespace {

constexpr int kHelpTopic = 28;
constexpr int kOutputRadios[] = {1012, 1000, 1001, 1005};
// Candidates for both layouts; the constructor wires those that the chosen layout contains.
constexpr int kBrowseButtons[] = {1014, 1010, 1004, 1008};

}  // namespace

WritePrefsDialog::WritePrefsDialog(WritePrefsForm& form, std::function<void()> html_format,
                                   FileChooser choose_file, std::function<void(int)> help,
                                   QWidget* parent)
    : QDialog(parent),
      form_(form),
      html_format_(std::move(html_format)),
      choose_file_(std::move(choose_file)),
      help_(std::move(help)) {
  // Only the chosen layout's widgets exist afterwards, so the branches on this flag further down
  // must agree with this one.
  if (form.unattended) {
    unattended_ = std::make_unique<::Ui::EDITPREF>();
    unattended_->setupUi(this);
  } else {
    attended_ = std::make_unique<::Ui::WRITEPREF>();
    attended_->setupUi(this);
  }
  setWindowModality(Qt::ApplicationModal);

  Control<QLineEdit>(1021)->setText(BytesToDisplay(form.html_out));
  Control<QLineEdit>(1020)->setText(BytesToDisplay(form.url_out));
  Control<QLineEdit>(1003)->setText(BytesToDisplay(form.post_run));
  for (const int id : kOutputRadios) {
    auto* radio = Control<QRadioButton>(id);
    // A stored number that matches none of the four leaves them unchecked by this loop.
    radio->setChecked(id == form.output_radio);
    connect(radio, &QRadioButton::clicked, this, &WritePrefsDialog::UpdateFormatButton);
  }
  Control<QCheckBox>(1002)->setChecked(form.post_run_on);
  if (form.unattended) {
    Control<QCheckBox>(1006)->setChecked(form.pre_run_on);
    Control<QLineEdit>(1007)->setText(BytesToDisplay(form.pre_run));
    Control<QCheckBox>(1009)->setChecked(form.delay_on);
    Control<QLineEdit>(1011)->setText(BytesToDisplay(form.delay_seconds));
  } else {
    Control<QCheckBox>(1035)->setChecked(form.notify);
  }
  // setChecked() emits no clicked signal, so the button's opening state has to be worked out here;
  // later clicks on the radios keep it current.
  UpdateFormatButton();

  for (const int id : kBrowseButtons) {
    if (auto* button = findChild<QPushButton*>(QString::number(id))) {
      connect(button, &QPushButton::clicked, this, [this, id] { Browse(id); });
    }
  }
  connect(Control<QPushButton>(1), &QPushButton::clicked, this, &WritePrefsDialog::accept);
  connect(Control<QPushButton>(2), &QPushButton::clicked, this, &WritePrefsDialog::reject);
  connect(Control<QPushButton>(1022), &QPushButton::clicked, this, [this] {
    if (html_format_) html_format_();
  });
  connect(Control<QPushButton>(1023), &QPushButton::clicked, this, [this] {
    if (help_) help_(kHelpTopic);
  });
}

WritePrefsDialog::~WritePrefsDialog() = default;

template <typename T>
T* WritePrefsDialog::Control(int id) const {
  // Gives null when no widget has both this name and this type. Most callers use the result
  // directly, so the number must belong to the layout in use.
  return findChild<T*>(QString::number(id));
}

void WritePrefsDialog::UpdateFormatButton() {
  // Stays 0 when no radio is checked, and that 0 is what the enabling rule then receives.
  int checked = 0;
  for (const int id : kOutputRadios) {
    if (Control<QRadioButton>(id)->isChecked()) checked = id;
  }
  Control<QPushButton>(1022)->setEnabled(HtmlFormatButtonEnabled(checked));
}

void WritePrefsDialog::Browse(int button) {
  const BrowseButton* browse = FindBrowseButton(button);
  if (browse == nullptr || !choose_file_) return;
  const std::optional<std::string> chosen = choose_file_(BrowseRequest(browse->kind));
  // An empty optional means that nothing was chosen, and the edit keeps its text. A chosen name
  // goes through BrowsedEditText() first, so the edit may show something other than the bare name.
  if (chosen) {
    Control<QLineEdit>(browse->edit)
        ->setText(BytesToDisplay(BrowsedEditText(browse->kind, *chosen)));
  }
}

void WritePrefsDialog::accept() {
  form_.html_out = DisplayToBytes(Control<QLineEdit>(1021)->text());
  form_.url_out = DisplayToBytes(Control<QLineEdit>(1020)->text());
  form_.post_run = DisplayToBytes(Control<QLineEdit>(1003)->text());
  // Clears the old choice first, so a dialog with no radio checked stores 0 instead of keeping the
  // earlier number.
  form_.output_radio = 0;
  for (const int id : kOutputRadios) {
    if (Control<QRadioButton>(id)->isChecked()) form_.output_radio = id;
  }
  form_.post_run_on = Control<QCheckBox>(1002)->isChecked();
  // The flag must still have the value it had at construction: the controls read here belong to
  // one layout, and looking them up in the other would give null.
  if (form_.unattended) {
    form_.pre_run_on = Control<QCheckBox>(1006)->isChecked();
    form_.pre_run = DisplayToBytes(Control<QLineEdit>(1007)->text());
    form_.delay_on = Control<QCheckBox>(1009)->isChecked();
    form_.delay_seconds = DisplayToBytes(Control<QLineEdit>(1011)->text());
  } else {
    form_.notify = Control<QCheckBox>(1035)->isChecked();
  }
  QDialog::accept();
}

DialogResult RunWritePrefsDialog(WritePrefsForm& form, const std::function<void()>& html_format,
                                 const WritePrefsDialog::FileChooser& choose_file,
                                 const std::function<void(int)>& help, QWidget* parent) {
  WritePrefsDialog dialog(form, html_format, choose_file, help, parent);
  return dialog.exec() == QDialog::Accepted ? DialogResult::kOk : DialogResult::kCancel;
}

}  // namespace vabix
