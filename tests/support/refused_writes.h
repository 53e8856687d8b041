#pragma once

#include <string>

namespace vabix::test {

// A real write failure on a file the program holds open: every descriptor
// of this process open on `path` is replaced by one opened read-only on the
// same file, so reads go on and each later write to it fails with the
// system's EBADF ("Bad file descriptor"). Returns how many were replaced.
int RefuseWritesTo(const std::string& path);

}  // namespace vabix::test
