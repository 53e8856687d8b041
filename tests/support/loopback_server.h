#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted HTTP server on 127.0.0.1 for tests and benchmarks. It listens
// on a free port, takes one connection at a time, reads each request whole
// (up to the blank line and the body its Content-length names), records its
// exact bytes and answers as the script says. It runs on its own thread and
// stops by itself when its time is up, so a test that goes wrong cannot hang.
namespace vabix::test {

struct ServerReply {
  enum class Kind {
    kAnswer,  // send `bytes`, then close
    kReset,   // send `bytes`, wait for Release(), then reset the connection
    kSilent,  // send nothing and keep the connection open until the server stops
  };
  Kind kind = Kind::kAnswer;
  std::string bytes;
};

class LoopbackServer {
 public:
  // Answers connections with `replies` in turn; the last reply answers every
  // connection after them. REQUIRES: !replies.empty().
  explicit LoopbackServer(std::vector<ServerReply> replies,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostText() const;

  // The bytes of every request read so far, in order.
  std::vector<std::string> Requests() const;
  // Waits (bounded by the server's lifetime) until `count` connections have
  // been answered or the server has stopped; returns whether they were.
  bool WaitForAnswered(size_t count) const;

  // Lets a kReset reply go on to reset its connection.
  void Release();

 private:
  void Run();
  void Serve(int fd, const ServerReply& reply);
  bool ReadRequest(int fd, std::string* request);
  bool TimeIsUp() const;
  // Sleeps up to `ms` or until told to stop; false when the server must stop.
  bool Pause(int ms);

  std::vector<ServerReply> replies_;
  std::chrono::steady_clock::time_point deadline_;
  int listen_fd_ = -1;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> requests_;
  size_t answered_ = 0;
  bool released_ = false;
  bool stop_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

// A loopback port on which nobody listens (connections to it are refused).
int UnusedLoopbackPort();

// Fetches "/" from `server` once with the HTTP client and the settings in
// `ini_path`, into `out_file`. `status` gets what the client put in the
// message pane; false, with the logged error in `error`, when the connect
// failed.
bool FetchOnce(const std::string& ini_path, const LoopbackServer& server,
               const std::string& out_file, std::vector<std::string>* status, std::string* error);

}  // namespace vabix::test
