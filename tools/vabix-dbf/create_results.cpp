// vabix-dbf create-results FOLDER DOCUMENT: the empty results table that the
// program makes for the document DOCUMENT whose data folder is FOLDER.
#include "tools/vabix-dbf/create_results.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/results/result_table.h"
#include "xbase/table.h"

namespace vabix::dbf_tool {

// Fields are matched by position on name, type and width, so the same columns in another order
// give no tags; decimals are not compared. OpenTable hands the result to Table::Open as the tags
// to use if the index is missing.
std::vector<xbase::TagDesc> KnownTags(const std::vector<xbase::FieldDesc>& fields) {
  // This also keeps kResultColumns[i] in range in the loop below.
  if (fields.size() != kResultColumns.size()) return {};
  for (size_t i = 0; i < fields.size(); ++i) {
    const ResultColumnSpec& column = kResultColumns[i];
    if (fields[i].name != column.name || fields[i].type != column.type ||
        fields[i].width != column.width) {
      return {};
    }
  }
  return ResultTableTags();
}

int CreateResults(int argc, char** args) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vabix-dbf create-results FOLDER DOCUMENT\n");
    return 2;
  }
  const std::string dbf = ResultTableName(args[0], args[1]) + ".DBF";
  std::unique_ptr<xbase::Table> table;
  Status status = CreateResultTableFiles(dbf, &table);
  // `table` is used only after creation succeeded, and the path is printed only once the flush has
  // too.
  if (status.ok()) status = table->Flush();
  if (!status.ok()) {
    std::fprintf(stderr, "vabix-dbf: %s: %s\n", dbf.c_str(), status.ToString().c_str());
    return 1;
  }
  std::printf("%s\n", dbf.c_str());
  return 0;
}

}  // namespace vabix::dbf_tool
