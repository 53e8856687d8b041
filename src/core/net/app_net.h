#pragma once

#include <string>
#include <string_view>

#include "core/net/http_client.h"
#include "core/ui/ui.h"

// The HTTP client as the rest of the program calls it: settings from the
// program settings file, the stop request from the active document's run
// state, status texts on the main window's message pane, failures as ERROR
// lines of the document's log, and one sockets use count for the whole
// process. The contracts are those of HttpClient.
namespace vabix {

class AppContext;

// What the client is given on behalf of `app` (which must outlive it).
NetEnvironment MakeNetEnvironment(AppContext& app);

[[nodiscard]] int NetStartup(AppContext& app);
void NetCleanup(AppContext& app);
[[nodiscard]] int HttpConnect(AppContext& app, std::string_view host_text, int default_port,
                              std::string_view scheme = "http");
[[nodiscard]] int HttpSendRequest(AppContext& app, std::string_view scheme,
                                  std::string_view host_text, int socket, std::string_view method,
                                  std::string_view path, std::string_view form_data,
                                  const std::string& out_path, int default_port = 80);
[[nodiscard]] int HttpReceiveChunk(AppContext& app, int socket, int file);
void HttpCloseSocket(AppContext& app, int socket);
std::string BuildUserAgent(AppContext& app);

// The Options command (32795), which DispatchCommand runs: the Options
// dialog over the program settings file.
DialogResult OnOptions(AppContext& app);

// The browser and e-mail address of the Options, and whether each is set
// (the launcher's "%b" and "%e").
bool GetBrowserOption(AppContext& app, std::string* browser);
bool GetEmailOption(AppContext& app, std::string* email_address);

}  // namespace vabix
