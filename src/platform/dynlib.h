#pragma once

#include <string>

#include "base/status.h"

// A dynamic library loaded by path (dlopen with RTLD_NOW | RTLD_LOCAL), and
// its exports by name. The library stays loaded while the object lives and
// is unloaded when it is destroyed or closed; anything looked up in it must
// not be used after that.
namespace vabix::platform {

// Builds for a leak checker keep every library mapped after it is closed, so
// that what a library holds for its lifetime is not reported as lost; its
// exports must still not be used after the close.
#ifdef VABIX_LEAK_CHECKED_BUILD
inline constexpr bool kLibrariesStayMapped = true;
#else
inline constexpr bool kLibrariesStayMapped = false;
#endif

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads `path`, closing whatever was loaded before. A path without "/" is
  // a file in the current folder, never a search of the system's library
  // folders. On failure the status message is the dlerror() text alone and
  // errno is left as dlopen left it.
  Status Open(const std::string& path);
  bool is_open() const { return handle_ != nullptr; }
  void Close();

  // The address of the export `name`; NotFound with the dlerror() text when
  // there is none. REQUIRES: is_open().
  Status Lookup(const std::string& name, void** address) const;

  // Lookup for a function: `*function` receives the export as `F*`.
  template <typename F>
  Status LookupFunction(const std::string& name, F** function) const {
    void* address = nullptr;
    Status s = Lookup(name, &address);
    *function = s.ok() ? reinterpret_cast<F*>(address) : nullptr;
    return s;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace vabix::platform
