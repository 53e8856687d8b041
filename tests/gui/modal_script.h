#pragma once

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

// Answers the modal windows a test provokes: every few milliseconds it looks
// for the application's active modal widget and, once one is up, hands it
// to the test's handler (which records it and presses a button).
namespace vabix::test {

class ModalScript {
 public:
  using Handler = std::function<void(QWidget* modal)>;

  explicit ModalScript(Handler handler) : handler_(std::move(handler)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal == last_) return;
      if (!modal->isVisible()) return;
      last_ = modal;
      handler_(modal);
    });
    timer_.start();
  }

  // A handler that records each box as "caption: text" and presses the
  // box's default button (or closes a dialog with accept()).
  static Handler RecordAndAccept(std::vector<std::string>* seen) {
    return [seen](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen->push_back((box->windowTitle() + QStringLiteral(": ") + box->text()).toStdString());
        QAbstractButton* button = box->defaultButton();
        if (button == nullptr && !box->buttons().isEmpty()) button = box->buttons().first();
        if (button != nullptr) button->click();
      } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        seen->push_back(dialog->objectName().toStdString());
        dialog->accept();
      }
    };
  }

 private:
  Handler handler_;
  QTimer timer_;
  QPointer<QWidget> last_;
};

}  // namespace vabix::test
