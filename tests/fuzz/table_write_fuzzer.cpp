// A table and its index as another program may have left them, opened for
// writing in a private copy: the open repairs what it must, and after an
// append, a field change, a deletion mark and a flush every tag agrees with
// the records again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "xbase/table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = vabix::fuzz::SplitTableInput(data, size);
  const std::string dbf = vabix::fuzz::ScratchFolder() + "/WRITE.DBF";
  const std::string cdx = vabix::fuzz::ScratchFolder() + "/WRITE.CDX";
  vabix::fuzz::WriteWholeFile(dbf, input.dbf);
  if (input.cdx.empty()) {
    unlink(cdx.c_str());
  } else {
    vabix::fuzz::WriteWholeFile(cdx, input.cdx);
  }

  vabix::xbase::Options options;
  options.node_cache_bytes = 64 << 10;
  options.flush_every_changes = 4;
  std::unique_ptr<vabix::xbase::Table> table;
  if (!vabix::xbase::Table::Open(dbf, options, &table).ok()) return 0;

  // An index another program left out of step with its records in a way no
  // cheap test sees (a record's bytes changed, the index kept) is not this
  // writer's doing: the expectation is that writing keeps a table that
  // agreed with its index in agreement.
  std::vector<std::string> before;
  if (!table->Check(&before).ok()) return 0;

  auto cursor = table->NewCursor();
  bool wrote = true;
  cursor->AppendStart();
  for (int f = 0; f < table->field_count(); ++f) {
    if (table->field(f).type == 'C') wrote = wrote && cursor->AssignText(f, "fuzz").ok();
  }
  wrote = wrote && cursor->Append().ok();
  if (wrote && cursor->Top() == vabix::xbase::MoveResult::kOk) {
    for (int f = 0; f < table->field_count(); ++f) {
      if (table->field(f).type == 'C') wrote = wrote && cursor->AssignText(f, "changed").ok();
    }
    wrote = wrote && cursor->SetDeleted(true).ok();
  }
  cursor.reset();
  // A write the engine refused leaves nothing to compare: it reported it.
  if (!wrote || !table->Flush().ok()) return 0;
  std::vector<std::string> problems;
  if (!table->Check(&problems).ok()) {
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    vabix::fuzz::Fail("a written table disagrees with its index");
  }
  return 0;
}
