#pragma once

#include <string>

#include "base/status.h"

// The program's private temporary folder: $TMPDIR/vabix-<uid> (default
// /tmp), made with mode 0700 and checked to be a directory owned by this
// user and not a link.
namespace vabix::platform {

Status PrivateTempFolder(std::string* path);

// A new, empty file in the private folder named `prefix` + six random
// characters (mkstemp); its path in `path`.
Status MakeUniqueTempFile(const std::string& prefix, std::string* path);

}  // namespace vabix::platform
