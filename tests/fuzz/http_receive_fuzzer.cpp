// Answers as any server may send them, fed to the HTTP client through a
// scripted socket: received into the page file, their status and Location
// read, redirects followed. The input holds one answer per connection,
// separated by "\0\0\0"; each is handed over in pieces whose sizes the
// answer's own bytes choose.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http_client.h"
#include "core/net/redirects.h"
#include "fuzz_files.h"
#include "platform/profile.h"

namespace {

class ScriptedSockets : public vabix::platform::Sockets {
 public:
  explicit ScriptedSockets(std::vector<std::string_view> answers) : answers_(std::move(answers)) {}

  int Startup() override { return 0; }
  void Cleanup() override {}
  bool LookupName(const std::string&, uint32_t* address) override {
    *address = 0x0100007f;
    return true;
  }
  vabix::platform::SocketHandle OpenStream(int* error) override {
    if (next_ >= answers_.size()) {
      *error = 111;  // ECONNREFUSED: the script has no answer left
      return vabix::platform::kInvalidSocket;
    }
    current_ = answers_[next_++];
    return kFakeSocket;
  }
  int Connect(vabix::platform::SocketHandle, uint32_t, int, int) override { return 0; }
  long Send(vabix::platform::SocketHandle, const char*, size_t size, int*) override {
    return static_cast<long>(size);
  }
  long Receive(vabix::platform::SocketHandle, char* buffer, size_t size, int*) override {
    if (current_.empty()) return 0;
    size_t piece = 1 + static_cast<unsigned char>(current_[0]) % 97;
    if (piece > size) piece = size;
    if (piece > current_.size()) piece = current_.size();
    current_.copy(buffer, piece);
    current_.remove_prefix(piece);
    return static_cast<long>(piece);
  }
  void Close(vabix::platform::SocketHandle) override {}

 private:
  // Not a descriptor of this process: nothing may use it as one.
  static constexpr vabix::platform::SocketHandle kFakeSocket = 1 << 20;
  std::vector<std::string_view> answers_;
  size_t next_ = 0;
  std::string_view current_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string ini = [] {
    const std::string path = vabix::fuzz::ScratchFolder() + "/vabix.INI";
    if (!vabix::platform::WriteProfileString(path, "Options", "TimeoutSeconds", "1").ok() ||
        !vabix::platform::WriteProfileString(path, "Options", "FollowRedirects", "1").ok()) {
      vabix::fuzz::Fail("cannot write the settings file");
    }
    return path;
  }();
  const std::string page = vabix::fuzz::ScratchFolder() + "/KV1.TMP";

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> answers;
  for (size_t start = 0;;) {
    const size_t end = input.find(std::string_view("\0\0\0", 3), start);
    answers.push_back(input.substr(start, end == input.npos ? input.npos : end - start));
    if (end == input.npos) break;
    start = end + 3;
  }
  ScriptedSockets sockets(std::move(answers));
  vabix::NetEnvironment env;
  env.ini_path = ini;
  env.sockets = &sockets;
  vabix::HttpClient client(std::move(env));
  if (client.NetStartup() != 0) return 0;

  vabix::HttpRequestSpec request;
  request.host_text = "engine.example";
  request.path = "/cgi-bin/search?q=fuzz";
  uint64_t received = 0;
  const vabix::ChunkHook count = [&received](int bytes) {
    received += static_cast<uint64_t>(bytes);
  };
  if (vabix::FetchOnce(client, request, page, count) != -2) {
    if (received > size) vabix::fuzz::Fail("more bytes received than were sent");
    std::string location;
    (void)vabix::ReadAnswerStatus(page, &location);
    std::string final_url;
    (void)vabix::FollowRedirects(client, request, page, count, &final_url);
  }
  client.NetCleanup();
  return 0;
}
