#pragma once

#include <string>

#include "core/ui/ui.h"

// The four settings that apply to all documents, kept in the program
// settings file: the user's e-mail address (the last word of every request's
// user agent and the launcher's "%e"), the browser (the launcher's "%b") and
// the HTTP proxy with its port (where HttpConnect goes when the server is
// not empty).
namespace vabix {

struct NetworkOptions {
  std::string email_address;  // [Reg] RegEMail
  std::string browser;        // [Options] Browser
  std::string proxy_server;   // [Proxy] Server
  std::string proxy_port;     // [Proxy] Port, as typed; a non-number reads as 0
};

// Characters read of each value.
inline constexpr size_t kNetworkOptionChars = 2047;
// What the Port box holds at most.
inline constexpr int kProxyPortMaxChars = 10;

// Each value, empty when missing.
NetworkOptions LoadNetworkOptions(const std::string& ini_path);
// Writes all four values; an empty text writes an empty value. A failed
// write is not reported.
void SaveNetworkOptions(const std::string& ini_path, const NetworkOptions& options);

// What the launcher reads: the value, and whether it is not empty.
bool GetBrowserOption(const std::string& ini_path, std::string* browser);
bool GetEmailOption(const std::string& ini_path, std::string* email_address);

// The file dialog of the Options dialog's "B&rowse..." button.
FileDialogRequest BrowseWithRequest();

// The Options command: shows the dialog with the stored values; OK writes
// all four, Cancel discards what was typed. Returns the dialog's result
// (callers may ignore it).
DialogResult RunOptionsDialog(Ui& ui, const std::string& ini_path);

}  // namespace vabix
