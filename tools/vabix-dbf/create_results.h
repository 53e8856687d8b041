#pragma once

namespace vabix::dbf_tool {

// create-results FOLDER DOCUMENT: `args` holds FOLDER and DOCUMENT. Returns
// the exit code.
int CreateResults(int argc, char** args);

}  // namespace vabix::dbf_tool
