#pragma once

#include <vector>

#include "xbase/table.h"

namespace vabix::dbf_tool {

// The tags a table with these fields is known to have: the results table's
// seven when the fields are its twelve columns, else none.
std::vector<xbase::TagDesc> KnownTags(const std::vector<xbase::FieldDesc>& fields);

// create-results FOLDER DOCUMENT: `args` holds FOLDER and DOCUMENT. Returns
// the exit code.
int CreateResults(int argc, char** args);

}  // namespace vabix::dbf_tool
