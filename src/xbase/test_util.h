#pragma once

// The old name of the test support's temporary folder, for the tests that
// have not moved to support/temp_folder.h yet; the rest of the test support
// is in tests/support.
#include "support/temp_folder.h"

namespace vabix::xbase::testing {

using TempDir = test::TempFolder;

}  // namespace vabix::xbase::testing
