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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "check.h"
#include "core/app/agent_app.h"
#include "core/net/app_net.h"
#include "core/net/http_client.h"
#include "core/ui/console_ui.h"
#include "platform/files.h"
#include "support/loopback_server.h"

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
      : loopback({{vabix::test::ServerReply::Kind::kAnswer, Page()}}, std::chrono::minutes(30)) {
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

  vabix::test::LoopbackServer loopback;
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

// The quickest round of each fetcher, by server.
std::map<std::string, std::map<std::string, double>>& Best() {
  static std::map<std::string, std::map<std::string, double>> best;
  return best;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Fetched(const std::string& file) {
  return vabix::platform::FileSize(file) >= static_cast<int64_t>(kPageSize);
}

// One way of fetching the pages: a round fetches all of them from `host`
// into files named after `who`; false when any failed.
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  virtual bool Round(const std::string& host, const std::string& who) = 0;
};

class ClientFetcher : public Fetcher {
 public:
  explicit ClientFetcher(Fixture& f) : f_(f) {
    env_.ini_path = f.folder + "/vabix.INI";
    env_.log_error = [this](std::string_view) { ++failures_; };
    client_ = std::make_unique<vabix::HttpClient>(env_);
    vabix::Check(client_->NetStartup() == 0, "NetStartup");
  }
  ~ClientFetcher() override { client_->NetCleanup(); }
  bool Round(const std::string& host, const std::string& who) override {
    failures_ = 0;
    for (int i = 0; i < kPages; ++i) {
      int s = client_->HttpConnect(host, 80);
      if (s == -1) return false;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file = client_->HttpSendRequest("http", host, s, "GET", path, "", f_.Out(who.c_str(), i));
      if (file != -1) {
        while (client_->HttpReceiveChunk(s, file) > 0) {
        }
      }
      client_->CloseSocket(s);
    }
    return failures_ == 0;
  }

 private:
  Fixture& f_;
  vabix::NetEnvironment env_;
  int failures_ = 0;
  std::unique_ptr<vabix::HttpClient> client_;
};

// The same fetches through the calls the rest of the program makes, which
// read the settings and the run state of the application on every call.
class AppFetcher : public Fetcher {
 public:
  explicit AppFetcher(Fixture& f)
      : f_(f), ui_(std::cerr, std::cout), app_(ui_, f.folder + "/vabix") {
    vabix::Check(vabix::NetStartup(app_) == 0, "NetStartup");
  }
  ~AppFetcher() override { vabix::NetCleanup(app_); }
  bool Round(const std::string& host, const std::string& who) override {
    for (int i = 0; i < kPages; ++i) {
      int s = vabix::HttpConnect(app_, host, 80);
      if (s == -1) return false;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file =
          vabix::HttpSendRequest(app_, "http", host, s, "GET", path, "", f_.Out(who.c_str(), i));
      if (file != -1) {
        while (vabix::HttpReceiveChunk(app_, s, file) > 0) {
        }
      }
      vabix::HttpCloseSocket(app_, s);
    }
    return true;
  }

 private:
  Fixture& f_;
  vabix::ConsoleUi ui_;
  vabix::CAgentApp app_;
};

// One curl process fetches them all, as HTTP/1.0, one after another.
class CurlFetcher : public Fetcher {
 public:
  explicit CurlFetcher(Fixture& f) : f_(f) {}
  bool Round(const std::string& host, const std::string& who) override {
    const std::string config = f_.folder + "/curl-" + who + ".cfg";
    {
      std::ofstream out(config);
      for (int i = 0; i < kPages; ++i) {
        out << "url = \"http://" << host << "/page/" << i << ".html\"\noutput = \""
            << f_.Out(who.c_str(), i) << "\"\n";
      }
    }
    const std::string command = "curl --silent --fail --http1.0 --config '" + config + "'";
    return std::system(command.c_str()) == 0;
  }

 private:
  Fixture& f_;
};

const char* const kFetchers[] = {"client", "application calls", "curl"};

// Every fetcher in turns, five rounds each, keeping each one's quickest
// round: the machine's load changes from second to second, and measuring
// the fetchers one after another would count that change as a difference
// between them.
void BM_Fetches(benchmark::State& state, const std::string& server) {
  constexpr int kRounds = 5;
  Fixture& f = Shared();
  std::string error;
  const std::string host = HostOf(server, &error);
  if (host.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  ClientFetcher client(f);
  AppFetcher app(f);
  CurlFetcher curl(f);
  Fetcher* const fetchers[] = {&client, &app, &curl};
  for (auto _ : state) {
    double total = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (size_t k = 0; k < std::size(fetchers); ++k) {
        const std::string who = server + "-" + std::to_string(k) + "-";
        const auto start = std::chrono::steady_clock::now();
        const bool ok = fetchers[k]->Round(host, who);
        const double seconds = SecondsSince(start);
        total += seconds;
        if (!ok || !Fetched(f.Out(who.c_str(), kPages - 1))) {
          state.SkipWithError((std::string(kFetchers[k]) + ": the fetches failed").c_str());
          return;
        }
        auto [at, added] = Best()[server].emplace(kFetchers[k], seconds);
        if (!added) at->second = std::min(at->second, seconds);
      }
    }
    state.SetIterationTime(total);
    state.SetBytesProcessed(int64_t{kRounds} * std::size(fetchers) * kPages *
                            static_cast<int64_t>(kPageSize));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* server : kServers) {
    const std::string name = server;
    benchmark::RegisterBenchmark((name + "/client, application calls and curl in turns").c_str(),
                                 [name](benchmark::State& s) { BM_Fetches(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* server : kServers) {
    auto& best = Best()[server];
    if (best.count("curl") == 0) continue;
    const double theirs = best["curl"];
    for (const char* who : {"client", "application calls"}) {
      if (best.count(who) == 0) continue;
      const double ours = best[who];
      std::printf(
          "%s: %d pages of %zu KB, quickest of five rounds: %s %.1f ms, curl %.1f ms, ratio %.2f "
          "(%s)\n",
          server, kPages, kPageSize / 1024, who, ours * 1000, theirs * 1000, ours / theirs,
          ours <= theirs ? "not slower than curl" : "slower than curl");
    }
  }
  return 0;
}
