// Fetches 1,000 pages of 100 KB from a loopback server into files with the
// program's own HTTP client (directly, and through the application's calls)
// and with curl, in the same run, and prints how their times compare. Goal:
// the client is not slower than curl.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "core/app/agent_app.h"
#include "core/net/app_net.h"
#include "core/net/http_client.h"
#include "core/net/loopback_server.h"
#include "core/ui/console_ui.h"
#include "platform/files.h"

namespace {

constexpr int kPages = 1000;
constexpr size_t kPageSize = 100 * 1024;

struct Fixture {
  Fixture()
      : server({{vabix::testing::ServerReply::Kind::kAnswer, Page()}}, std::chrono::minutes(30)) {
    char pattern[] = "/tmp/vabix-http-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    folder = made ? made : "/tmp";
  }
  ~Fixture() {
    std::string command = "rm -rf '" + folder + "'";
    if (folder != "/tmp" && std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not remove %s\n", folder.c_str());
    }
  }
  static std::string Page() {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(kPageSize) + "\r\n\r\n";
    std::string body(kPageSize, 'x');
    for (size_t i = 0; i < body.size(); i += 64) body[i] = '\n';
    return head + body;
  }
  std::string Url(int i) const {
    return "http://" + server.HostText() + "/page/" + std::to_string(i) + ".html";
  }
  std::string Out(const char* who, int i) const {
    return folder + "/" + who + std::to_string(i) + ".htm";
  }

  vabix::testing::LoopbackServer server;
  std::string folder;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

double vabix_seconds = 0;
double curl_seconds = 0;
int vabix_runs = 0;
double app_seconds = 0;
int app_runs = 0;
int curl_runs = 0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VabixClient(benchmark::State& state) {
  Fixture& f = Shared();
  vabix::NetEnvironment env;
  env.ini_path = f.folder + "/vabix.INI";
  int failures = 0;
  env.log_error = [&](std::string_view) { ++failures; };
  vabix::HttpClient client(env);
  client.NetStartup();
  const std::string host = f.server.HostText();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
      int s = client.HttpConnect(host, 80);
      if (s == -1) continue;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file = client.HttpSendRequest("http", host, s, "GET", path, "", f.Out("v", i));
      if (file != -1) {
        while (client.HttpReceiveChunk(s, file) > 0) {
        }
      }
      client.CloseSocket(s);
    }
    vabix_seconds += SecondsSince(start);
    ++vabix_runs;
  }
  client.NetCleanup();
  if (failures != 0 ||
      vabix::platform::FileSize(f.Out("v", kPages - 1)) < static_cast<int64_t>(kPageSize)) {
    state.SkipWithError("the client's fetches failed");
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

// The same fetches through the calls the rest of the program makes, which
// read the settings and the run state of the application on every call.
void BM_AppCalls(benchmark::State& state) {
  Fixture& f = Shared();
  vabix::ConsoleUi ui(std::cerr, std::cout);
  vabix::CAgentApp app(ui, f.folder + "/vabix");
  vabix::NetStartup(app);
  const std::string host = f.server.HostText();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
      int s = vabix::HttpConnect(app, host, 80);
      if (s == -1) continue;
      const std::string path = "/page/" + std::to_string(i) + ".html";
      int file = vabix::HttpSendRequest(app, "http", host, s, "GET", path, "", f.Out("a", i));
      if (file != -1) {
        while (vabix::HttpReceiveChunk(app, s, file) > 0) {
        }
      }
      vabix::HttpCloseSocket(app, s);
    }
    app_seconds += SecondsSince(start);
    ++app_runs;
  }
  vabix::NetCleanup(app);
  if (vabix::platform::FileSize(f.Out("a", kPages - 1)) < static_cast<int64_t>(kPageSize)) {
    state.SkipWithError("the fetches failed");
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

void BM_Curl(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string config = f.folder + "/curl.cfg";
  {
    std::ofstream out(config);
    for (int i = 0; i < kPages; ++i) {
      out << "url = \"" << f.Url(i) << "\"\noutput = \"" << f.Out("c", i) << "\"\n";
    }
  }
  // One curl process fetches them all, as HTTP/1.0, one after another.
  const std::string command = "curl --silent --http1.0 --config '" + config + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    curl_seconds += SecondsSince(start);
    ++curl_runs;
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

BENCHMARK(BM_VabixClient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AppCalls)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Curl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (curl_runs == 0) return 0;
  const double theirs = curl_seconds / curl_runs;
  auto report = [&](const char* who, double seconds, int runs) {
    if (runs == 0) return;
    const double ours = seconds / runs;
    std::printf("%d pages of %zu KB: %s %.1f ms, curl %.1f ms, ratio %.2f (%s)\n", kPages,
                kPageSize / 1024, who, ours * 1000, theirs * 1000, ours / theirs,
                ours <= theirs ? "not slower than curl" : "slower than curl");
  };
  report("client", vabix_seconds, vabix_runs);
  report("application calls", app_seconds, app_runs);
  return 0;
}
