// Fetches 1,000 pages of 100 KB into files with the program's own HTTP
// client (directly, and through the application's calls) and with curl, in
// the same run, from two servers on 127.0.0.1: the project's loopback server
// (one thread, one connection at a time) and nginx with several worker
// processes, which the benchmark starts on a free port with its own
// configuration in a temporary folder and stops afterwards (scripts/bench.sh
// installs it when missing). Prints how the times compare per server. Goal:
// the client is not slower than curl.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/app/agent_app.h"
#include "core/net/app_net.h"
#include "core/net/http_client.h"
#include "core/net/loopback_server.h"
#include "core/ui/console_ui.h"
#include "platform/files.h"

namespace {

constexpr int kPages = 1000;
constexpr size_t kPageSize = 100 * 1024;
constexpr const char* kNginx = "/usr/sbin/nginx";

std::string Body() {
  std::string body(kPageSize, 'x');
  for (size_t i = 0; i < body.size(); i += 64) body[i] = '\n';
  return body;
}

std::string MakeFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  return made ? made : "";
}

void RemoveFolder(const std::string& folder) {
  if (folder.empty()) return;
  const std::string command = "rm -rf '" + folder + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", folder.c_str());
}

// A port on 127.0.0.1 that was free a moment ago (the kernel's choice).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// nginx serving the page for every path, run in the foreground as this
// process's child with everything it writes in its own folder.
class NginxServer {
 public:
  NginxServer() {
    if (access(kNginx, X_OK) != 0) {
      error_ = std::string(kNginx) + " is missing (scripts/bench.sh installs it)";
      return;
    }
    folder_ = MakeFolder("vabix-nginx-bench");
    port_ = FreePort();
    if (folder_.empty() || port_ == 0) {
      error_ = "no folder or no free port for nginx";
      return;
    }
    // Run as root, nginx's workers take another user, who must read the page.
    chmod(folder_.c_str(), 0755);
    std::ofstream(folder_ + "/page.html") << Body();
    const std::string conf = folder_ + "/nginx.conf";
    std::ofstream(conf) << "worker_processes 4;\n"
                           "daemon off;\n"
                           "pid "
                        << folder_ << "/nginx.pid;\nerror_log " << folder_
                        << "/error.log warn;\n"
                           "events { worker_connections 1024; }\n"
                           "http {\n"
                           "  access_log off;\n"
                           "  default_type text/html;\n"
                           "  sendfile on;\n"
                           "  client_body_temp_path "
                        << folder_ << "/body;\n  proxy_temp_path " << folder_
                        << "/proxy;\n  fastcgi_temp_path " << folder_
                        << "/fastcgi;\n  uwsgi_temp_path " << folder_
                        << "/uwsgi;\n  scgi_temp_path " << folder_
                        << "/scgi;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:"
                        << port_ << ";\n    root " << folder_
                        << ";\n"
                           "    location / { try_files /page.html =404; }\n"
                           "  }\n"
                           "}\n";
    pid_ = fork();
    if (pid_ == 0) {
      // Should this process die without stopping it, nginx stops too.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const std::string log = folder_ + "/error.log";
      execl(kNginx, kNginx, "-e", log.c_str(), "-p", folder_.c_str(), "-c", conf.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) {
      error_ = "could not start nginx";
      return;
    }
    // Ready once it accepts a connection; bounded, and given up on when it exits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = "nginx exited at start; see its log: " + Log();
        return;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "nginx did not accept connections within 10 s";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~NginxServer() {
    if (pid_ > 0) {
      // TERM is nginx's fast shutdown: the master stops its workers and exits.
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    RemoveFolder(folder_);
  }
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Empty once it is serving.
  const std::string& error() const { return error_; }
  std::string HostText() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  std::string Log() const {
    std::ifstream in(folder_ + "/error.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
  int port_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

struct Fixture {
  Fixture()
      : loopback({{vabix::testing::ServerReply::Kind::kAnswer, Page()}}, std::chrono::minutes(30)) {
    folder = MakeFolder("vabix-http-bench");
    if (folder.empty()) folder = "/tmp";
  }
  ~Fixture() {
    if (folder != "/tmp") RemoveFolder(folder);
  }
  static std::string Page() {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
           std::to_string(kPageSize) + "\r\n\r\n" + Body();
  }
  std::string Out(const char* who, int i) const {
    return folder + "/" + who + std::to_string(i) + ".htm";
  }

  vabix::testing::LoopbackServer loopback;
  NginxServer nginx;
  std::string folder;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// The servers by the names the benchmarks carry; the host is empty (with
// the reason in `error`) when one is not serving.
const char* const kServers[] = {"loopback", "nginx"};

std::string HostOf(const std::string& server, std::string* error) {
  Fixture& f = Shared();
  if (server == "loopback") return f.loopback.HostText();
  *error = f.nginx.error();
  return error->empty() ? f.nginx.HostText() : "";
}

// Seconds per run, by server and client.
struct Runs {
  double seconds = 0;
  int count = 0;
};
std::map<std::string, std::map<std::string, Runs>>& Times() {
  static std::map<std::string, std::map<std::string, Runs>> times;
  return times;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Fetched(const std::string& file) {
  return vabix::platform::FileSize(file) >= static_cast<int64_t>(kPageSize);
}

void BM_VabixClient(benchmark::State& state, const std::string& server) {
  Fixture& f = Shared();
  std::string error;
  const std::string host = HostOf(server, &error);
  if (host.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  vabix::NetEnvironment env;
  env.ini_path = f.folder + "/vabix.INI";
  int failures = 0;
  env.log_error = [&](std::string_view) { ++failures; };
  vabix::HttpClient client(env);
  client.NetStartup();
  const std::string who = "v" + server;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
      int s = client.HttpConnect(host, 80);
      if (s == -1) continue;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file = client.HttpSendRequest("http", host, s, "GET", path, "", f.Out(who.c_str(), i));
      if (file != -1) {
        while (client.HttpReceiveChunk(s, file) > 0) {
        }
      }
      client.CloseSocket(s);
    }
    Runs& runs = Times()[server]["client"];
    runs.seconds += SecondsSince(start);
    ++runs.count;
  }
  client.NetCleanup();
  if (failures != 0 || !Fetched(f.Out(who.c_str(), kPages - 1))) {
    state.SkipWithError("the client's fetches failed");
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

// The same fetches through the calls the rest of the program makes, which
// read the settings and the run state of the application on every call.
void BM_AppCalls(benchmark::State& state, const std::string& server) {
  Fixture& f = Shared();
  std::string error;
  const std::string host = HostOf(server, &error);
  if (host.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  vabix::ConsoleUi ui(std::cerr, std::cout);
  vabix::CAgentApp app(ui, f.folder + "/vabix");
  vabix::NetStartup(app);
  const std::string who = "a" + server;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
      int s = vabix::HttpConnect(app, host, 80);
      if (s == -1) continue;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file =
          vabix::HttpSendRequest(app, "http", host, s, "GET", path, "", f.Out(who.c_str(), i));
      if (file != -1) {
        while (vabix::HttpReceiveChunk(app, s, file) > 0) {
        }
      }
      vabix::HttpCloseSocket(app, s);
    }
    Runs& runs = Times()[server]["application calls"];
    runs.seconds += SecondsSince(start);
    ++runs.count;
  }
  vabix::NetCleanup(app);
  if (!Fetched(f.Out(who.c_str(), kPages - 1))) state.SkipWithError("the fetches failed");
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

void BM_Curl(benchmark::State& state, const std::string& server) {
  Fixture& f = Shared();
  std::string error;
  const std::string host = HostOf(server, &error);
  if (host.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string who = "c" + server;
  const std::string config = f.folder + "/curl-" + server + ".cfg";
  {
    std::ofstream out(config);
    for (int i = 0; i < kPages; ++i) {
      out << "url = \"http://" << host << "/page/" << i << ".html\"\noutput = \""
          << f.Out(who.c_str(), i) << "\"\n";
    }
  }
  // One curl process fetches them all, as HTTP/1.0, one after another.
  const std::string command = "curl --silent --fail --http1.0 --config '" + config + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    Runs& runs = Times()[server]["curl"];
    runs.seconds += SecondsSince(start);
    ++runs.count;
  }
  if (!Fetched(f.Out(who.c_str(), kPages - 1))) state.SkipWithError("curl's fetches failed");
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* server : kServers) {
    const std::string name = server;
    for (auto* bench : {&BM_VabixClient, &BM_AppCalls, &BM_Curl}) {
      const char* who = bench == &BM_VabixClient ? "client"
                        : bench == &BM_AppCalls  ? "application calls"
                                                 : "curl";
      benchmark::RegisterBenchmark((name + "/" + who).c_str(),
                                   [bench, name](benchmark::State& s) { (*bench)(s, name); })
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* server : kServers) {
    auto& times = Times()[server];
    const Runs& curl = times["curl"];
    if (curl.count == 0) continue;
    const double theirs = curl.seconds / curl.count;
    for (const char* who : {"client", "application calls"}) {
      const Runs& runs = times[who];
      if (runs.count == 0) continue;
      const double ours = runs.seconds / runs.count;
      std::printf("%s: %d pages of %zu KB: %s %.1f ms, curl %.1f ms, ratio %.2f (%s)\n", server,
                  kPages, kPageSize / 1024, who, ours * 1000, theirs * 1000, ours / theirs,
                  ours <= theirs ? "not slower than curl" : "slower than curl");
    }
  }
  return 0;
}
