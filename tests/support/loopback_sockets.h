#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// What the loopback servers of the tests share: a listening socket on
// 127.0.0.1, the thread that serves it, and the reading and writing of
// plain HTTP requests.
namespace vabix::test {

// A socket listening on 127.0.0.1 at a port the system chose (in `port`);
// -1 when none could be made.
int ListenOnLoopback(int* port);

// Where the head of a request ends (after its blank line, "\r\n\r\n" or
// "\n\n"), or npos while it has not ended.
size_t HeadEnd(const std::string& request);
// The Content-Length of a head, 0 without one.
size_t BodyLength(std::string_view head);
// Whether `request` holds its whole head and the body its head names.
bool RequestComplete(const std::string& request);

// Sends all of `bytes`, or as much as the peer takes before it goes.
void SendAll(int fd, std::string_view bytes);

// A loopback server's frame: a socket listening on 127.0.0.1 at a free port
// and a thread that takes one connection at a time and hands it to Serve(),
// until the server stops or its time is up, so that a test that goes wrong
// cannot hang. A server derives from it, calls Start() last in its
// constructor and Stop() first in its destructor (the thread calls Serve(),
// which must not run once the derived part is gone).
class LoopbackListener {
 public:
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string HostText() const;
  // Connections accepted so far.
  size_t accepted() const;
  // Waits (bounded by the lifetime) until `count` connections have been
  // served and closed or the server has stopped; returns whether they were.
  bool WaitForServed(size_t count) const;

 protected:
  static constexpr int kTickMs = 20;

  explicit LoopbackListener(std::chrono::milliseconds lifetime);
  virtual ~LoopbackListener();

  void Start();
  // Tells Serve() to end (stop_, cv_), waits for the thread and closes the
  // socket. Safe to call again.
  void Stop();

  // Serves connection number `index` (from 0) on `fd`; the listener closes
  // `fd` afterwards.
  virtual void Serve(int fd, size_t index) = 0;

  // Whether the server is stopping or its time is up.
  bool TimeIsUp() const;
  // Sleeps up to `ms` or until told to stop; false when the server must stop.
  bool Pause(int ms);
  // Reads from `fd` until `request` is complete (see RequestComplete);
  // false when the peer ended first, the time is up, or, with
  // `idle_ticks` > 0, that many waits of kTickMs have passed without data.
  bool ReadRequest(int fd, std::string* request, int idle_ticks = -1) const;

  std::chrono::steady_clock::time_point deadline() const { return deadline_; }

  // Guard the state of the derived server as well; cv_ is notified when the
  // server stops and after each connection.
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool stop_ = false;

 private:
  void Run();

  std::chrono::steady_clock::time_point deadline_;
  int listen_fd_ = -1;
  int port_ = 0;
  size_t accepted_ = 0;
  size_t served_ = 0;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace vabix::test
