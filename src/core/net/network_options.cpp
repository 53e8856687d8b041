/*
 * Moves the network options between the profile file and a NetworkOptions object, and runs the
 * dialog that edits them. One table ties each text option to its section and key, so loading and
 * saving cannot drift apart; the page limit, a number, is handled beside it.
 */
#include "core/net/network_options.h"

#include "core/net/http_client.h"
#include "platform/profile.h"

namespace vabix {

namespace {

// Holds a pointer to member, so one loop can reach a different string of any NetworkOptions
// object; a new text option needs only a new row.
struct Setting {
  const char* section;
  const char* key;
  std::string NetworkOptions::*member;
};

constexpr Setting kSettings[] = {
    {"Reg", "RegEMail", &NetworkOptions::email_address},
    {"Options", "Browser", &NetworkOptions::browser},
    {"Proxy", "Server", &NetworkOptions::proxy_server},
    {"Proxy", "Port", &NetworkOptions::proxy_port},
};

std::string ReadOption(const std::string& ini_path, const char* section, const char* key) {
  return platform::ReadProfileString(ini_path, section, key, "", kNetworkOptionChars + 1);
}

}  // namespace

NetworkOptions LoadNetworkOptions(const std::string& ini_path) {
  NetworkOptions options;
  for (const Setting& s : kSettings) options.*s.member = ReadOption(ini_path, s.section, s.key);
  const int megabytes = platform::ReadProfileInt(ini_path, "Options", "MaxPageMegabytes", 0);
  // A missing, zero or negative limit gives the client's default.
  options.max_page_megabytes = megabytes > 0 ? megabytes : HttpClient::kDefaultMaxPageMegabytes;
  return options;
}

Status SaveNetworkOptions(const std::string& ini_path, const NetworkOptions& options) {
  Status first;
  const auto keep_first = [&first](Status written) {
    // Later writes still run after a failure, but only the first failure is returned.
    if (first.ok() && !written.ok()) first = std::move(written);
  };
  for (const Setting& s : kSettings) {
    keep_first(platform::WriteProfileString(ini_path, s.section, s.key, options.*s.member));
  }
  // A limit of 0 or less is not written, so a value already in the profile stays.
  if (options.max_page_megabytes > 0) {
    keep_first(platform::WriteProfileString(ini_path, "Options", "MaxPageMegabytes",
                                            std::to_string(options.max_page_megabytes)));
  }
  return first;
}

bool GetBrowserOption(const std::string& ini_path, std::string* browser) {
  *browser = ReadOption(ini_path, "Options", "Browser");
  return !browser->empty();
}

bool GetEmailOption(const std::string& ini_path, std::string* email_address) {
  *email_address = ReadOption(ini_path, "Reg", "RegEMail");
  return !email_address->empty();
}

FileDialogRequest BrowseWithRequest() {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::kOpen;
  request.title = "Browse With";
  request.filter = "Programs|*|All Files (*.*)|*||";
  request.first_filter_is_programs = true;
  return request;
}

DialogResult RunOptionsDialog(Ui& ui, const std::string& ini_path) {
  NetworkOptions options = LoadNetworkOptions(ini_path);
  DialogResult result = ui.EditNetworkOptions(options);
  // A failed save shows a message, yet the caller still gets kOk.
  if (result == DialogResult::kOk) {
    if (const Status saved = SaveNetworkOptions(ini_path, options); !saved.ok()) {
      ui.ShowMessage("Notice", "Couldn't write file\n" + ini_path + "\n" + saved.message());
    }
  }
  return result;
}

}  // namespace vabix
