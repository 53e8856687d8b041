#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ui/check_marks.h"
#include "core/ui/ui.h"
#include "platform/clock.h"

// The document's error and detail log: one line per event,
// "07/25/95 14:03:05 ERROR  text\r\n" or "... DETAIL text\r\n", appended to
// the log file beside the document's data. The file is opened and closed for
// every line, so it can be read while a run goes on, and it grows without
// limit.
namespace vabix {

enum class LogKind { kError, kDetail };

// Where a line goes and whether it is written, as things stand when it is
// written.
struct LogTarget {
  std::string path;  // the document's log file; "" when it has none
  bool error_logging = false;
  bool detail_logging = false;
};

// The target for a document's log `path` under the switches in `marks`: the
// check marks of Error Logging (4517) and Detail Logging (4518).
LogTarget MakeLogTarget(std::string path, const CheckMarks& marks);

// One line as it is written: date and time (local), the kind, the text, CR LF.
std::string FormatLogLine(int64_t seconds, LogKind kind, std::string_view text);

class LogWriter {
 public:
  // Opens the log as a document (through the launcher); it reports its own
  // failures.
  using LogViewer = std::function<void(const std::string& log_path)>;

  // `ui`, `clock` and `errors_logged` must outlive the writer. With no
  // `errors_logged` the writer keeps its own flag.
  LogWriter(Ui& ui, const platform::Clock& clock, int* errors_logged = nullptr);

  // Appends one line when the switch of `kind` is on and the document has a
  // log. An error line sets the errors-logged flag. A log that cannot be
  // written shows "Error Opening Log" (caption: the log path) and the caller
  // carries on.
  void WriteLog(const LogTarget& target, std::string_view text, LogKind kind);

  // Once an error line has been written, asks "Error(s) written to\n<path>\nView?"
  // (Yes/No) and on Yes hands the path to `view`. The flag is never
  // cleared, so the prompt comes after every later run too. Returns the
  // flag (0 or 1).
  int OfferErrorLog(const std::string& log_path, const LogViewer& view);

  bool errors_logged() const { return *errors_logged_ != 0; }

 private:
  Ui& ui_;
  const platform::Clock& clock_;
  int own_errors_logged_ = 0;
  int* errors_logged_;
};

}  // namespace vabix
