#pragma once

#include <string>
#include <string_view>

#include "core/env/log.h"

// The log as the rest of the program writes it: the active document's log
// file, the switches of the Error Logging and Detail Logging check marks,
// the application's clock, and one errors-logged flag for the whole process
// (0 at start; nothing clears it).
namespace vabix {

class AppContext;

void WriteLog(AppContext& app, std::string_view text, LogKind kind);

// After a search or Write command: once an error has been logged, offers the
// active document's log, and on Yes opens it (ViewLogFile). Returns the
// errors-logged flag.
int OfferErrorLog(AppContext& app);
// The same with another way of opening the log.
int OfferErrorLog(AppContext& app, const LogWriter::LogViewer& view);

// Opens the log as a document through the launcher; a failed start is
// reported with the caption "Launch Error".
void ViewLogFile(AppContext& app, const std::string& log_path);

}  // namespace vabix
