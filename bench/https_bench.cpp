// Fetches 1,000 pages of 100 KB over HTTPS from a loopback `openssl
// s_server` with a certificate made for the run, one connection per page,
// with the program's own HTTP client and with `curl --http1.0` in one
// process, in the same run, and prints how their times compare. Both verify
// the server against the run's own CA and may resume TLS sessions. Goal:
// the client is not slower than curl.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "core/net/http_client.h"
#include "core/net/redirects.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/temp_folder.h"
#include "support/tls_fixtures.h"

namespace {

constexpr int kPages = 1000;
constexpr size_t kPageSize = 100 * 1024;

// Binding with the port left at zero makes the kernel pick one, and getsockname reads back which.
// The socket is closed before returning so that the server can bind the same number, which was
// therefore free only at that moment.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Tells whether something is listening by making a plain TCP connection and dropping it at once;
// no TLS handshake is attempted.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

struct Fixture {
  Fixture() : ca(folder.path()), identity(ca.Issue("server", "DNS:localhost,IP:127.0.0.1")) {
    std::string body(kPageSize, 'x');
    // Breaks the body into 64-byte lines without changing its size: 102,400 bytes hold 1,600
    // newlines.
    for (size_t i = 0; i < body.size(); i += 64) body[i] = '\n';
    folder.Write("page.html", body);
    ini = folder.File("vabix.INI");
    if (!vabix::platform::WriteProfileString(ini, "Options", "CAFile", ca.cert_path()).ok()) {
      std::fprintf(stderr, "cannot write %s\n", ini.c_str());
    }
    port = FreePort();
    server = fork();
    if (server == 0) {
      if (chdir(folder.path().c_str()) != 0) _exit(127);
      const std::string accept = "127.0.0.1:" + std::to_string(port);
      std::freopen("/dev/null", "w", stdout);
      execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert",
             identity.cert_path.c_str(), "-key", identity.key_path.c_str(), "-WWW",
             static_cast<char*>(nullptr));
      // Reached only when execlp fails; _exit keeps the child from running the parent's exit
      // handlers or flushing its copied output buffers.
      _exit(127);
    }
    // Up to 500 probes with 10 ms pauses, so about 5 s of waiting at most.
    for (int i = 0; i < 500 && !Accepts(port); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Fixture() {
    // After a failed fork the value is -1, and kill(-1, ...) would signal every process this user
    // may signal. Waiting reaps the child before the members, the folder among them, are
    // destroyed.
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
  }
  std::string HostText() const { return "127.0.0.1:" + std::to_string(port); }
  std::string Out(const char* who, int i) const {
    return folder.File(std::string(who) + std::to_string(i) + ".htm");
  }

  // The declaration order matters: ca is built from the folder's path, and identity is issued by
  // ca.
  vabix::test::TempFolder folder;
  vabix::test::TestCa ca;
  vabix::test::TlsIdentity identity;
  std::string ini;
  int port = 0;
  pid_t server = -1;
};

// Built on the first call, which both benchmarks make before starting their clocks, so server
// start-up is not timed.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Summed over the rounds by the two benchmarks and turned into averages in main.
double client_seconds = 0, curl_seconds = 0;
int client_runs = 0, curl_runs = 0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VabixHttps(benchmark::State& state) {
  Fixture& f = Shared();
  vabix::NetEnvironment env;
  env.ini_path = f.ini;
  int failures = 0;
  std::string first_failure;
  // The result of FetchOnce is not looked at, so failures are counted here, and the first text is
  // kept for the report.
  env.log_error = [&](std::string_view text) {
    if (failures++ == 0) first_failure = text;
  };
  vabix::HttpClient client(env);
  vabix::HttpRequestSpec request;
  request.scheme = "https";
  request.host_text = f.HostText();
  request.path = "/page.html";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) vabix::FetchOnce(client, request, f.Out("v", i), nullptr);
    client_seconds += SecondsSince(start);
    ++client_runs;
  }
  // Also catches a last page that arrived short without anything being logged.
  if (failures != 0 ||
      vabix::platform::FileSize(f.Out("v", kPages - 1)) < static_cast<int64_t>(kPageSize)) {
    state.SkipWithError(("the client's fetches failed: " + first_failure).c_str());
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

// The list of URLs and output files is written before the timed loop, but each round's time
// includes starting the shell and curl.
void BM_CurlHttps(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string config = f.folder.File("curl.cfg");
  {
    std::ofstream out(config);
    for (int i = 0; i < kPages; ++i) {
      out << "url = \"https://" << f.HostText() << "/page.html\"\noutput = \"" << f.Out("c", i)
          << "\"\n";
    }
  }
  const std::string command = "curl --silent --fail --http1.0 --cacert '" + f.ca.cert_path() +
                              "' --config '" + config + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed");
      // Leaves before the sums are updated, so a failed round does not enter the average.
      break;
    }
    curl_seconds += SecondsSince(start);
    ++curl_runs;
  }
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

// Wall-clock time is reported because much of the work happens in other processes, whose CPU time
// this thread's clock would miss.
BENCHMARK(BM_VabixHttps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlHttps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark left out by a filter has no runs, and the averages below would divide by zero.
  if (curl_runs == 0 || client_runs == 0) return 0;
  // Average per round of 1,000 pages, not per page: 6 s over 3 rounds prints as 2000.0 ms. A ratio
  // below 1 means the client was quicker.
  const double ours = client_seconds / client_runs;
  const double theirs = curl_seconds / curl_runs;
  std::printf(
      "%d pages of %zu KB over HTTPS: client %.1f ms, curl --http1.0 %.1f ms, ratio %.2f (%s)\n",
      kPages, kPageSize / 1024, ours * 1000, theirs * 1000, ours / theirs,
      ours <= theirs ? "not slower than curl" : "slower than curl");
  return 0;
}
