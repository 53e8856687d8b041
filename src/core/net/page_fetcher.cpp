/*
 * Puts the program's HTTP client behind the PageFetcher interface and adds the helpers a download
 * needs: a temporary file name, an encoder for request paths and a test for control characters.
 * The adapter keeps only a reference to the application. Sockets and file handles go out to the
 * caller, who passes them back in the order connect, send, receive, close.
 */
#include "core/net/page_fetcher.h"

#include <unistd.h>

#include <string>

#include "core/net/app_net.h"
#include "platform/files.h"
#include "platform/temp_dir.h"

namespace vabix {

namespace {

class HttpPageFetcher : public PageFetcher {
 public:
  explicit HttpPageFetcher(AppContext& app) : app_(app) {}

  int Connect(std::string_view host_text, int default_port, std::string_view scheme) override {
    return HttpConnect(app_, host_text, default_port, scheme);
  }
  int SendRequest(std::string_view scheme, std::string_view host_text, int socket,
                  std::string_view method, std::string_view path, std::string_view form_data,
                  const std::string& out_path, int default_port) override {
    return HttpSendRequest(app_, scheme, host_text, socket, method, path, form_data, out_path,
                           default_port);
  }
  int ReceiveChunk(int socket, int file) override { return HttpReceiveChunk(app_, socket, file); }
  void CloseSocket(int socket) override { HttpCloseSocket(app_, socket); }
  int FollowRedirects(const HttpRequestSpec& first, const std::string& out_path,
                      const ChunkHook& on_chunk, std::string* final_url) override {
    // The hops run on a client made for this call from the application's environment. The
    // qualified name below picks the free function; a plain FollowRedirects would find this
    // method.
    HttpClient client(MakeNetEnvironment(app_));
    return vabix::FollowRedirects(client, first, out_path, on_chunk, final_url);
  }

 private:
  AppContext& app_;
};

}  // namespace

// The unnamed parameters are not used: the file keeps the answer it holds, and the URL is that of
// the first request.
int PageFetcher::FollowRedirects(const HttpRequestSpec& first, const std::string&, const ChunkHook&,
                                 std::string* final_url) {
  *final_url = RequestUrl(first);
  return 0;
}

std::unique_ptr<PageFetcher> MakeHttpPageFetcher(AppContext& app) {
  return std::make_unique<HttpPageFetcher>(app);
}

Status MakeTempFileName(std::string* path) {
  std::string folder;
  Status status = platform::PrivateTempFolder(&folder);
  // On failure *path keeps its old value, so the status must be checked first.
  if (!status.ok()) return status;
  // Copies of the program (a window and a scheduled run) share the private
  // folder; each downloads into its own file, so neither harvests, nor
  // truncates or removes, the other's page.
  *path = platform::JoinPath(folder, "KV1-" + std::to_string(::getpid()) + ".TMP");
  return Status::Ok();
}

std::string EncodeRequestPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (char c : path) {
    // Where char is signed, 0xE9 would be negative and index kHex out of range. As an unsigned
    // byte it gives 14 and 9, written "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0xF]);
    } else {
      encoded.push_back(c);
    }
  }
  return encoded;
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // A blank and bytes of 0x80 and above pass here, though EncodeRequestPath escapes them.
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace vabix
