#pragma once

#include <string>

#include "base/status.h"
#include "core/ui/ui.h"

// The settings of the Options dialog, which apply to all documents and are
// kept in the program settings file: the user's e-mail address (the last
// word of every request's user agent and the launcher's "%e"), the browser
// (the launcher's "%b"), the HTTP proxy with its port (where HttpConnect goes
// when the server is not empty) and the longest answer page kept.
namespace vabix {

struct NetworkOptions {
  std::string email_address;  // [Reg] RegEMail
  std::string browser;        // [Options] Browser
  std::string proxy_server;   // [Proxy] Server
  std::string proxy_port;     // [Proxy] Port, as typed; a non-number reads as 0
  // [Options] MaxPageMegabytes as the HTTP client uses it: a stored value of
  // 0 or less, or none, is the client's default.
  int max_page_megabytes = 0;
};

// The Options dialog's bounds for the longest answer page, in megabytes.
inline constexpr int kMinPageMegabytes = 1;
inline constexpr int kMaxPageMegabytes = 999999;

// Characters read of each value.
inline constexpr size_t kNetworkOptionChars = 2047;
// What the Port box holds at most.
inline constexpr int kProxyPortMaxChars = 10;

// Each text value, empty when missing, and the page limit in force.
NetworkOptions LoadNetworkOptions(const std::string& ini_path);
// Writes all the values; an empty text writes an empty value. Every value is
// tried; the result is the first failure.
Status SaveNetworkOptions(const std::string& ini_path, const NetworkOptions& options);

// What the launcher reads: the value, and whether it is not empty.
bool GetBrowserOption(const std::string& ini_path, std::string* browser);
bool GetEmailOption(const std::string& ini_path, std::string* email_address);

// The file dialog of the Options dialog's "B&rowse..." button.
FileDialogRequest BrowseWithRequest();

// The Options command: shows the dialog with the stored values; OK writes
// them all, Cancel discards what was typed. Settings that could not be
// written are reported ("Couldn't write file", the file and the reason,
// "Notice"), so nobody takes them for saved. Returns the dialog's result
// (callers may ignore it).
DialogResult RunOptionsDialog(Ui& ui, const std::string& ini_path);

}  // namespace vabix
