// A table and its index as another program may have left them, opened
// read-only and walked through every order with seeks. Opening must never
// write, and no walk may yield more entries than the table has records.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "xbase/table.h"

namespace {

using vabix::fuzz::Fail;

// Walks both ways; `records` bounds the entries (a cycle in a damaged tree
// would otherwise walk forever).
void WalkOrder(vabix::xbase::Cursor& cursor, uint64_t records) {
  uint64_t steps = 0;
  for (auto move = cursor.Top(); move == vabix::xbase::MoveResult::kOk; move = cursor.Skip()) {
    if (++steps > records) Fail("an order yields more entries than the table has records");
    for (int f = 0; f < 4; ++f) {
      (void)cursor.FieldText(f);
      (void)cursor.FieldLong(f);
      (void)cursor.FieldDouble(f);
    }
  }
  steps = 0;
  for (auto move = cursor.Bottom(); move == vabix::xbase::MoveResult::kOk; move = cursor.Skip(-1)) {
    if (++steps > records) Fail("a backward walk yields more entries than records");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto input = vabix::fuzz::SplitTableInput(data, size);
  const std::string dbf = vabix::fuzz::ScratchFolder() + "/READ.DBF";
  const std::string cdx = vabix::fuzz::ScratchFolder() + "/READ.CDX";
  vabix::fuzz::WriteWholeFile(dbf, input.dbf);
  if (input.cdx.empty()) {
    unlink(cdx.c_str());
  } else {
    vabix::fuzz::WriteWholeFile(cdx, input.cdx);
  }
  struct stat before_dbf {};
  stat(dbf.c_str(), &before_dbf);

  vabix::xbase::Options options;
  options.read_only = true;
  options.node_cache_bytes = 64 << 10;
  std::unique_ptr<vabix::xbase::Table> table;
  if (!vabix::xbase::Table::Open(dbf, options, &table).ok()) return 0;

  const uint32_t records = table->RecordCount();
  // A tag the checker finds fault with (one this program cannot keep, such
  // as a foreign key length, is walked as the file has it) may hold a record
  // twice; every other order holds each record at most once.
  std::vector<std::string> problems;
  (void)table->Check(&problems);
  const auto questioned = [&problems](const std::string& name) {
    for (const std::string& problem : problems) {
      if (problem.rfind("tag " + name + ":", 0) == 0) return true;
    }
    return false;
  };
  auto cursor = table->NewCursor();
  WalkOrder(*cursor, records);
  for (int t = 0; t < table->tag_count(); ++t) {
    if (!cursor->SelectTag(table->tag(t).name).ok()) continue;
    WalkOrder(*cursor, questioned(table->tag(t).name) ? UINT32_MAX : records);
    const size_t key_length = static_cast<size_t>(table->TagKeyLength(t));
    // Seeks with prefixes of the input itself reach keys the file holds.
    for (size_t length : {size_t{1}, key_length / 2, key_length}) {
      if (length == 0 || length > input.dbf.size()) continue;
      (void)cursor->Seek(input.dbf.substr(input.dbf.size() - length));
      (void)cursor->Seek(std::string(length, ' '));
    }
  }
  cursor.reset();
  table.reset();

  struct stat after_dbf {};
  stat(dbf.c_str(), &after_dbf);
  if (after_dbf.st_size != before_dbf.st_size ||
      after_dbf.st_mtim.tv_sec != before_dbf.st_mtim.tv_sec ||
      after_dbf.st_mtim.tv_nsec != before_dbf.st_mtim.tv_nsec) {
    Fail("a read-only open changed the table file");
  }
  return 0;
}
