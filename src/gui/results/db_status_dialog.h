#pragma once

#include <QDialog>
#include <memory>

#include "core/ui/ui.h"

namespace Ui {
class DbStatusDialog;
}

// DBSTATUS, "Database Status": the counts of one pass over the results
// table. "Close" (1) and Escape end it.
namespace vabix {

class DbStatusDialog : public QDialog {
  Q_OBJECT

 public:
  DbStatusDialog(const DatabaseStatusCounts& counts, QWidget* parent = nullptr);
  ~DbStatusDialog() override;

 private:
  std::unique_ptr<::Ui::DbStatusDialog> ui_;
};

}  // namespace vabix
