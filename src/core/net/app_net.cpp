#include "core/net/app_net.h"

#include "core/env/app_context.h"
#include "core/env/app_log.h"
#include "core/env/settings.h"
#include "core/net/network_options.h"

namespace vabix {

namespace {

// One count for the whole process, so every start-up is balanced by exactly
// one clean-up whoever makes it.
int sockets_use_count = 0;

// The TLS sessions of every open https connection, and the sessions kept for
// resuming, for the whole process.
TlsLayer& ProcessTls() {
  static TlsLayer tls;
  return tls;
}

std::string IniPath(const AppContext& app) {
  std::string path;
  if (GetProgramIniPath(app.program_path(), &path, 0) != 0) return "";
  return path;
}

// Everything but the settings file, which a receive does not read (its
// time-out was set at connect).
NetEnvironment EnvironmentWithoutSettings(AppContext& app) {
  NetEnvironment env;
  env.stop_requested = [&app] { return IsStopRequested(app); };
  env.set_status_text = [&app](std::string_view text) { app.ui().SetStatusText(text); };
  env.log_error = [&app](std::string_view text) { WriteLog(app, text, LogKind::kError); };
  env.log_detail = [&app](std::string_view text) { WriteLog(app, text, LogKind::kDetail); };
  env.use_count = &sockets_use_count;
  env.tls = &ProcessTls();
  return env;
}

}  // namespace

NetEnvironment MakeNetEnvironment(AppContext& app) {
  NetEnvironment env = EnvironmentWithoutSettings(app);
  env.ini_path = IniPath(app);
  return env;
}

int NetStartup(AppContext& app) { return HttpClient(MakeNetEnvironment(app)).NetStartup(); }

void NetCleanup(AppContext& app) { HttpClient(MakeNetEnvironment(app)).NetCleanup(); }

int HttpConnect(AppContext& app, std::string_view host_text, int default_port,
                std::string_view scheme) {
  return HttpClient(MakeNetEnvironment(app)).HttpConnect(host_text, default_port, scheme);
}

int HttpSendRequest(AppContext& app, std::string_view scheme, std::string_view host_text,
                    int socket, std::string_view method, std::string_view path,
                    std::string_view form_data, const std::string& out_path, int default_port) {
  return HttpClient(MakeNetEnvironment(app))
      .HttpSendRequest(scheme, host_text, socket, method, path, form_data, out_path, default_port);
}

int HttpReceiveChunk(AppContext& app, int socket, int file) {
  return HttpClient(EnvironmentWithoutSettings(app)).HttpReceiveChunk(socket, file);
}

void HttpCloseSocket(AppContext& app, int socket) {
  HttpClient(EnvironmentWithoutSettings(app)).CloseSocket(socket);
}

std::string BuildUserAgent(AppContext& app) {
  return HttpClient(MakeNetEnvironment(app)).BuildUserAgent();
}

DialogResult OnOptions(AppContext& app) { return RunOptionsDialog(app.ui(), IniPath(app)); }

bool GetBrowserOption(AppContext& app, std::string* browser) {
  return GetBrowserOption(IniPath(app), browser);
}

bool GetEmailOption(AppContext& app, std::string* email_address) {
  return GetEmailOption(IniPath(app), email_address);
}

}  // namespace vabix
