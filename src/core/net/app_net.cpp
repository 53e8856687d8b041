#include "core/net/app_net.h"

#include "core/app/agent_app.h"
#include "core/app/settings.h"
#include "core/net/network_options.h"
#include "core/output/app_log.h"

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

std::string IniPath(const CAgentApp& app) {
  std::string path;
  GetProgramIniPath(app.program_path(), &path, 0);
  return path;
}

// Everything but the settings file, which a receive does not read (its
// time-out was set at connect).
NetEnvironment EnvironmentWithoutSettings(CAgentApp& app) {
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

NetEnvironment MakeNetEnvironment(CAgentApp& app) {
  NetEnvironment env = EnvironmentWithoutSettings(app);
  env.ini_path = IniPath(app);
  return env;
}

int NetStartup(CAgentApp& app) { return HttpClient(MakeNetEnvironment(app)).NetStartup(); }

void NetCleanup(CAgentApp& app) { HttpClient(MakeNetEnvironment(app)).NetCleanup(); }

int HttpConnect(CAgentApp& app, std::string_view host_text, int default_port,
                std::string_view scheme) {
  return HttpClient(MakeNetEnvironment(app)).HttpConnect(host_text, default_port, scheme);
}

int HttpSendRequest(CAgentApp& app, std::string_view scheme, std::string_view host_text, int socket,
                    std::string_view method, std::string_view path, std::string_view form_data,
                    const std::string& out_path, int default_port) {
  return HttpClient(MakeNetEnvironment(app))
      .HttpSendRequest(scheme, host_text, socket, method, path, form_data, out_path, default_port);
}

int HttpReceiveChunk(CAgentApp& app, int socket, int file) {
  return HttpClient(EnvironmentWithoutSettings(app)).HttpReceiveChunk(socket, file);
}

void HttpCloseSocket(CAgentApp& app, int socket) {
  HttpClient(EnvironmentWithoutSettings(app)).CloseSocket(socket);
}

std::string BuildUserAgent(CAgentApp& app) {
  return HttpClient(MakeNetEnvironment(app)).BuildUserAgent();
}

DialogResult OnOptions(CAgentApp& app) { return RunOptionsDialog(app.ui(), IniPath(app)); }

bool GetBrowserOption(CAgentApp& app, std::string* browser) {
  return GetBrowserOption(IniPath(app), browser);
}

bool GetEmailOption(CAgentApp& app, std::string* email_address) {
  return GetEmailOption(IniPath(app), email_address);
}

}  // namespace vabix
