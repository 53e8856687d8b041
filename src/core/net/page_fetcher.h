#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"
#include "core/net/redirects.h"

// The four steps of one fetch as the search runner and the monitor drive
// them (connect, send, receive in chunks, close), behind an interface so
// that the program's HTTP client can be replaced by another transport
// without touching the loops that show progress and test for a stop.
namespace vabix {

class AppContext;

class PageFetcher {
 public:
  virtual ~PageFetcher() = default;
  // The contracts are those of HttpClient (http_client.h): a socket or -1
  // (with the scheme https a verified TLS connection); a file handle, 0
  // (stop requested, no file) or -1; a byte count, 0 at the end or -1, the
  // file closed at 0 and -1.
  virtual int Connect(std::string_view host_text, int default_port, std::string_view scheme) = 0;
  virtual int SendRequest(std::string_view scheme, std::string_view host_text, int socket,
                          std::string_view method, std::string_view path,
                          std::string_view form_data, const std::string& out_path,
                          int default_port) = 0;
  virtual int ReceiveChunk(int socket, int file) = 0;
  virtual void CloseSocket(int socket) = 0;

  // Called once the answer to `first` is in `out_path`: follows its
  // redirects as redirects.h says, and gives the URL of the page that the
  // file finally holds. 0, or -1 when a loop, a sixth hop or a failed hop
  // left the file empty (logged). This default follows none.
  virtual int FollowRedirects(const HttpRequestSpec& first, const std::string& out_path,
                              const ChunkHook& on_chunk, std::string* final_url);
};

// The program's HTTP client on behalf of `app` (which must outlive it).
std::unique_ptr<PageFetcher> MakeHttpPageFetcher(AppContext& app);

// The download file "KV1-<process id>.TMP" in the program's private
// temporary folder (platform/temp_dir.h): the same for every download of
// this process, and another copy's is another. Naming it creates no file.
// Fails when the private folder cannot be made or is not safe to use.
Status MakeTempFileName(std::string* path);

// A request path with every blank, control character and byte of 0x80 and
// above written as "%XX" (upper-case hex), so that it cannot split the
// request line; everything else, "%" included, stays as it is.
std::string EncodeRequestPath(std::string_view path);

// Whether `text` holds a control character (below 0x20, or 0x7F).
bool HasControlCharacter(std::string_view text);

}  // namespace vabix
