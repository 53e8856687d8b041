#include <dlfcn.h>

#include <cerrno>
#include <utility>

#include "platform/dynlib.h"

namespace vabix::platform {

namespace {

std::string LastDlError(const char* fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? text : fallback;
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Status DynamicLibrary::Open(const std::string& path) {
  Close();
  ::dlerror();
  // A name without "/" would make dlopen search the system's library
  // folders; it names a file in the current folder instead.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // A leak checker finds what a library still holds through its globals,
  // which dlclose would take away.
  handle_ =
      ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | (kLibrariesStayMapped ? RTLD_NODELETE : 0));
  if (handle_ != nullptr) return Status::Ok();
  const int err = errno;
  Status s = Status::IOError(LastDlError("cannot load library"));
  errno = err;
  return s;
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

Status DynamicLibrary::Lookup(const std::string& name, void** address) const {
  *address = nullptr;
  if (handle_ == nullptr) return Status::InvalidArgument("no library is loaded");
  ::dlerror();
  void* found = ::dlsym(handle_, name.c_str());
  if (found == nullptr) {
    // A null from dlsym without an error text is a real symbol whose value is 0.
    if (const char* text = ::dlerror(); text != nullptr) return Status::NotFound(text);
    return Status::NotFound("undefined symbol: " + name);
  }
  *address = found;
  return Status::Ok();
}

}  // namespace vabix::platform
