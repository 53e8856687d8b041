#pragma once

#include <string>

namespace vabix::test {

// A real write failure on a file the program holds open: every descriptor
// of this process open on `path` is replaced by one opened read-only on the
// same file, so reads go on and each later write to it fails with the
// system's EBADF ("Bad file descriptor"). A writable mapping of the file
// (File::MapWrites) is replaced by one of an empty file, so a store into
// it faults as a store the system cannot make does, and the store's
// fallback write meets the read-only descriptor. Returns how many
// descriptors were replaced.
int RefuseWritesTo(const std::string& path);

}  // namespace vabix::test
