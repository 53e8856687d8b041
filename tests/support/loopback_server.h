#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/loopback_sockets.h"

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

class LoopbackServer : public LoopbackListener {
 public:
  // Answers connections with `replies` in turn; the last reply answers every
  // connection after them. REQUIRES: !replies.empty().
  explicit LoopbackServer(std::vector<ServerReply> replies,
                          std::chrono::milliseconds lifetime = std::chrono::seconds(60));
  ~LoopbackServer() override;

  // The bytes of every request read so far, in order.
  std::vector<std::string> Requests() const;
  // Waits (bounded by the server's lifetime) until `count` connections have
  // been answered or the server has stopped; returns whether they were.
  bool WaitForAnswered(size_t count) const { return WaitForServed(count); }

  // Lets a kReset reply go on to reset its connection.
  void Release();

 private:
  void Serve(int fd, size_t index) override;

  std::vector<ServerReply> replies_;
  std::vector<std::string> requests_;  // guarded by mu_
  bool released_ = false;              // guarded by mu_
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
