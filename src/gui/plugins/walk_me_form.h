#pragma once

#include <QDialog>

// WALKME, "Walk Me Through - Steps": what the walk-through will do; closes
// with OK.
namespace vabix {

class WalkMeForm : public QDialog {
  Q_OBJECT

 public:
  explicit WalkMeForm(QWidget* parent = nullptr);
};

}  // namespace vabix
