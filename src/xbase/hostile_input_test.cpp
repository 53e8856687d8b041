// Damaged and hostile files: the reader reports what is wrong and goes on,
// and never crashes, hangs or writes to a table it cannot read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/results/result_table.h"
#include "support/temp_folder.h"
#include "xbase/table.h"

namespace vabix::xbase {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
void PutLe32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void PutBe32(std::string* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t Be32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
void PutLe16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

// A results-like table with a few levels in its long-keyed tags.
struct Files {
  std::string dbf, cdx;
};
Files MakeTable(int rows = 120) {
  TempFolder dir;
  std::string path = dir.File("h.dbf");
  std::unique_ptr<Table> table;
  EXPECT_TRUE(Table::Create(path, ResultTableFields(), ResultTableTags(), Options(), &table).ok());
  auto c = table->NewCursor();
  for (int i = 0; i < rows; ++i) {
    c->AppendStart();
    EXPECT_TRUE(c->AssignLong("TAGGED", 900000000 + (i * 7919) % 1000).ok());
    EXPECT_TRUE(c->AssignText("SUBJECT", "Subject " + std::to_string(i % 5)).ok());
    EXPECT_TRUE(c->AssignText("SEARCH", "Search").ok());
    EXPECT_TRUE(c->AssignText("TITLE", "Title " + std::to_string((i * 31) % 97)).ok());
    EXPECT_TRUE(c->AssignText("URL", "http://h/" + std::to_string(i)).ok());
    EXPECT_TRUE(c->AssignText("STAT", std::string(1, "NOMR"[i % 4])).ok());
    EXPECT_TRUE(c->Append().ok());
    if (i % 9 == 0) {
      EXPECT_TRUE(c->SetDeleted(true).ok());
    }
  }
  std::string cdx = table->index_path();
  table.reset();
  return {ReadFile(path), ReadFile(cdx)};
}

// Writes the pair as h.dbf and h.cdx into `dir`; returns the table's path.
std::string WritePair(const TempFolder& dir, const std::string& dbf, const std::string& cdx) {
  const std::string path = dir.File("h.dbf");
  WriteFile(path, dbf);
  WriteFile(dir.File("h.cdx"), cdx);
  return path;
}

// Everything a reader does with a table, bounded: whatever the files say,
// this returns.
void UseEverything(Table* table) {
  auto c = table->NewCursor();
  const uint32_t bound = table->RecordCount() + 10;
  for (int t = -1; t < table->tag_count(); ++t) {
    if (t < 0) {
      c->SelectRecordOrder();
    } else if (!c->SelectTag(table->tag(t).name).ok()) {
      continue;
    }
    uint32_t n = 0;
    for (MoveResult m = c->Top(); m == MoveResult::kOk && n < bound; m = c->Skip(1), ++n) {
      c->FieldText(0);
      c->IsDeleted();
    }
    n = 0;
    for (MoveResult m = c->Bottom(); m == MoveResult::kOk && n < bound; m = c->Skip(-1), ++n) {
    }
    if (t >= 0) {
      for (const char* key : {"", "Subject 3", "Subject 9", "\xff", "N"}) c->Seek(key);
    }
    c->Go(1);
    c->Go(table->RecordCount());
  }
  // Damage shows as problems, or as an index that cannot be read.
  std::vector<std::string> problems;
  const Status checked = table->Check(&problems);
  EXPECT_TRUE(checked.ok() || checked.IsCorruption() || checked.IsIOError()) << checked.ToString();
}

// Opens the damaged pair read-only (nothing may change) and then for
// writing, and uses it. Returns whether the read-only open succeeded.
bool Try(const std::string& dbf, const std::string& cdx) {
  TempFolder dir;
  const std::string path = WritePair(dir, dbf, cdx);
  bool opened = false;
  {
    Options options;
    options.read_only = true;
    std::unique_ptr<Table> table;
    Status s = Table::Open(path, options, &table);
    opened = s.ok();
    if (opened) UseEverything(table.get());
    EXPECT_EQ(ReadFile(path), dbf);
    EXPECT_EQ(ReadFile(dir.File("h.cdx")), cdx);
  }
  Options options;
  options.tags_if_missing = ResultTableTags();
  std::unique_ptr<Table> table;
  Status s = Table::Open(path, options, &table);
  if (!s.ok()) {
    EXPECT_EQ(ReadFile(path), dbf) << "a table that did not open was written: " << s.ToString();
    return opened;
  }
  UseEverything(table.get());
  auto c = table->NewCursor();
  // Damage may refuse the writes, which must break nothing either; their
  // outcomes go with any failure that follows.
  c->AppendStart();
  Status appended = c->AssignText(0, "1");
  if (appended.ok()) appended = c->Append();
  SCOPED_TRACE("append: " + appended.ToString());
  const Status changed = c->Go(1) == MoveResult::kOk
                             ? c->AssignText(table->field_count() - 1, "changed")
                             : Status::Ok();
  SCOPED_TRACE("change: " + changed.ToString());
  UseEverything(table.get());
  return opened;
}

// The first leaf of the tag whose header is at `header`, and its root.
uint32_t FirstLeaf(const std::string& cdx, uint32_t header, int key_length, uint32_t* root) {
  uint32_t page = Le32(cdx, header);
  *root = page;
  for (int depth = 0; depth < 64 && (static_cast<uint8_t>(cdx[page]) & 2) == 0; ++depth) {
    size_t child = page + 12 + static_cast<size_t>(key_length) + 4;
    page = (static_cast<uint32_t>(static_cast<uint8_t>(cdx[child])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(cdx[child + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(cdx[child + 2])) << 8) |
           static_cast<uint8_t>(cdx[child + 3]);
  }
  return page;
}

TEST(HostileInputTest, DamagedHeadersAndLoopingPointersAreReported) {
  const Files good = MakeTable();
  // ALL_TAG is the first tag written: its header follows the directory.
  const uint32_t all_tag = 0x600;
  uint32_t root = 0;
  const uint32_t leaf = FirstLeaf(good.cdx, all_tag, 240, &root);
  ASSERT_NE(root, leaf) << "the tag should have interior nodes";
  const size_t first_field = 32;

  struct Case {
    const char* name;
    bool dbf_opens;  // whether the table can be read at all
    void (*damage)(std::string* dbf, std::string* cdx, uint32_t root, uint32_t leaf);
  } cases[] = {
      {"directory leaf points right at itself", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) { PutLe32(x, 0x400 + 8, 0x400); }},
      {"first leaf points right at itself", true,
       [](std::string*, std::string* x, uint32_t, uint32_t l) { PutLe32(x, l + 8, l); }},
      {"first leaf points left at itself", true,
       [](std::string*, std::string* x, uint32_t, uint32_t l) { PutLe32(x, l + 4, l); }},
      {"root's child is the root", true,
       [](std::string*, std::string* x, uint32_t r, uint32_t) { PutBe32(x, r + 12 + 244, r); }},
      {"child outside the file", true,
       [](std::string*, std::string* x, uint32_t r, uint32_t) {
         PutBe32(x, r + 12 + 244, 0xFFFFFE00u);
       }},
      {"child between pages", true,
       [](std::string*, std::string* x, uint32_t r, uint32_t) { PutBe32(x, r + 12 + 244, 0x601); }},
      {"child is the file header", true,
       [](std::string*, std::string* x, uint32_t r, uint32_t) { PutBe32(x, r + 12 + 244, 0); }},
      {"interior count absurd", true,
       [](std::string*, std::string* x, uint32_t r, uint32_t) { PutLe16(x, r + 2, 0xFFFF); }},
      {"leaf count absurd", true,
       [](std::string*, std::string* x, uint32_t, uint32_t l) { PutLe16(x, l + 2, 0xFFFF); }},
      {"leaf bit widths absurd", true,
       [](std::string*, std::string* x, uint32_t, uint32_t l) {
         (*x)[l + 20] = 64;
         (*x)[l + 21] = 0;
         (*x)[l + 22] = 0;
         (*x)[l + 23] = 8;
       }},
      {"tag key length 0", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) { PutLe16(x, 0x600 + 12, 0); }},
      {"tag key length 999", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) { PutLe16(x, 0x600 + 12, 999); }},
      {"tag root outside the file", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) { PutLe32(x, 0x600, 0x7FFFFE00); }},
      {"expression pool out of range", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) {
         PutLe16(x, 0x600 + 0x1FC, 500);
         PutLe16(x, 0x600 + 0x1FE, 400);
       }},
      {"two tags of different key lengths share a root", true,
       [](std::string*, std::string* x, uint32_t, uint32_t) {
         const size_t pool = x->find(std::string("SUBJECT+TITLE") + '\0');
         ASSERT_NE(pool, std::string::npos);
         PutLe32(x, 0x600, Le32(*x, pool - 0x200));
       }},
      {"header length beyond the file", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { PutLe16(d, 8, 0xFFFF); }},
      {"header length too small", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { PutLe16(d, 8, 20); }},
      {"record length 0", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { PutLe16(d, 10, 0); }},
      {"record length 65535", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { PutLe16(d, 10, 0xFFFF); }},
      {"record count absurd", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { PutLe32(d, 4, 0xFFFFFFFFu); }},
      {"field of width 0", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { (*d)[32 + 16] = 0; }},
      {"no field terminator", true,
       [](std::string* d, std::string*, uint32_t, uint32_t) { (*d)[32 + 12 * 32] = 'X'; }},
      {"a visual header too short for its backlink", false,
       [](std::string* d, std::string*, uint32_t, uint32_t) { (*d)[0] = 0x30; }},
  };
  (void)first_field;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string dbf = good.dbf, cdx = good.cdx;
    k.damage(&dbf, &cdx, root, leaf);
    EXPECT_EQ(Try(dbf, cdx), k.dbf_opens);
  }
}

// Random bytes over headers, nodes and records, with a fixed seed and a
// bound on time.
TEST(HostileInputTest, RandomDamageIsSurvived) {
  const Files good = MakeTable();
  std::mt19937 rng(20261222);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end && rounds < 400) {
    ++rounds;
    std::string dbf = good.dbf, cdx = good.cdx;
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) {
      const bool in_index = rng() % 3 != 0;
      std::string& bytes = in_index ? cdx : dbf;
      size_t at;
      switch (rng() % 3) {
        case 0:  // a header: the table's, or a node's
          at = in_index ? (rng() % (bytes.size() / 512)) * 512 + rng() % 24 : rng() % 420;
          break;
        case 1:  // the tag headers and the directory
          at = in_index ? rng() % 0x1000 : rng() % 32;
          break;
        default:
          at = rng() % bytes.size();
          break;
      }
      bytes[at % bytes.size()] = static_cast<char>(rng());
    }
    if (rng() % 10 == 0) cdx.resize(rng() % cdx.size());
    if (rng() % 20 == 0) dbf.resize(rng() % dbf.size());
    Try(dbf, cdx);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "round " << rounds;
      break;
    }
  }
}

// Where the header of the tag keyed `key_expr` lies (the pool starts with
// the key expression, 512 bytes into the header).
uint32_t TagHeaderOf(const std::string& cdx, const std::string& key_expr) {
  for (size_t at = cdx.find(key_expr + '\0'); at != std::string::npos;
       at = cdx.find(key_expr + '\0', at + 1)) {
    if (at % 512 == 0) return static_cast<uint32_t>(at - 0x200);
  }
  ADD_FAILURE() << "no tag keyed " << key_expr;
  return 0;
}

// The child of interior entry `i` of the node at `page`.
size_t ChildAt(uint32_t page, int key_length, int i) {
  return page + 12 + static_cast<size_t>(i) * (static_cast<size_t>(key_length) + 8) +
         static_cast<size_t>(key_length) + 4;
}

// An entry of the leaf at `page`: its record number's place (the entry's
// first bytes, little-endian, masked), and its width.
struct LeafEntry {
  size_t at;
  size_t bytes;
  uint32_t mask;
};
LeafEntry EntryAt(const std::string& cdx, uint32_t page, int i) {
  size_t b = static_cast<uint8_t>(cdx[page + 23]);
  return {page + 24 + static_cast<size_t>(i) * b, b, Le32(cdx, page + 14)};
}
uint32_t RecOf(const std::string& cdx, const LeafEntry& e) {
  uint32_t v = 0;
  for (size_t j = std::min<size_t>(e.bytes, 4); j-- > 0;)
    v = (v << 8) | static_cast<uint8_t>(cdx[e.at + j]);
  return v & e.mask;
}
void SetRec(std::string* cdx, const LeafEntry& e, uint32_t rec) {
  uint32_t v = 0;
  for (size_t j = std::min<size_t>(e.bytes, 4); j-- > 0;)
    v = (v << 8) | static_cast<uint8_t>((*cdx)[e.at + j]);
  v = (v & ~e.mask) | (rec & e.mask);
  for (size_t j = 0; j < std::min<size_t>(e.bytes, 4); ++j)
    (*cdx)[e.at + j] = static_cast<char>(v >> (8 * j));
}

// Another program shortens the index while the table is open: what is gone
// reads as damage (the tags are read again from the table), never as a
// crash, and the next open rebuilds the file.
TEST(HostileInputTest, AnIndexShortenedWhileOpenIsDamageNotACrash) {
  const Files good = MakeTable(3000);
  for (bool read_only : {true, false}) {
    for (size_t keep : {size_t{0}, size_t{1536}, good.cdx.size() / 2}) {
      SCOPED_TRACE(std::string(read_only ? "read-only, " : "writable, ") + std::to_string(keep));
      TempFolder dir;
      const std::string path = WritePair(dir, good.dbf, good.cdx);
      Options options;
      options.read_only = read_only;
      // Small enough that the walk reads the file, not the cache.
      options.node_cache_bytes = 64 << 10;
      std::unique_ptr<Table> table;
      ASSERT_TRUE(Table::Open(path, options, &table).ok());
      ASSERT_FALSE(table->index_rebuilt());
      ASSERT_EQ(::truncate(dir.File("h.cdx").c_str(), static_cast<off_t>(keep)), 0);
      auto c = table->NewCursor();
      ASSERT_TRUE(c->SelectTag("ALL_TAG").ok());
      uint32_t rows = 0;
      for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) ++rows;
      EXPECT_TRUE(c->status().ok()) << c->status().ToString();
      EXPECT_EQ(rows, table->RecordCount());
      EXPECT_TRUE(table->index_damaged());
      UseEverything(table.get());
      table.reset();
      Options next;
      next.tags_if_missing = ResultTableTags();
      ASSERT_TRUE(Table::Open(path, next, &table).ok());
      // A writer rebuilt it when it met the damage; a reader leaves that to
      // the next open.
      EXPECT_EQ(table->index_rebuilt(), read_only) << table->index_problem();
      EXPECT_EQ(table->tag_count(), 7);
      std::vector<std::string> problems;
      EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
    }
  }
}

// Another program shortens the table while it is open for reading: records
// still in the file read as they are, records cut from it (whole pages gone,
// the zeros after the end within the last page, a record cut in two) read
// as an error, never as a crash or as zeros.
TEST(HostileInputTest, RecordsCutFromUnderAReaderAreAnErrorNotACrash) {
  const Files good = MakeTable(40);
  const size_t header = static_cast<uint8_t>(good.dbf[8]) | static_cast<uint8_t>(good.dbf[9]) << 8;
  const size_t length = static_cast<uint8_t>(good.dbf[10]) | static_cast<uint8_t>(good.dbf[11])
                                                                 << 8;
  struct Case {
    const char* name;
    size_t keep;
  } cases[] = {
      {"emptied", 0},
      {"cut inside the header", 10},
      {"cut after the first record", header + length},
      {"cut after twenty records", header + 20 * length},
      {"cut inside a record", header + 20 * length + 100},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempFolder dir;
    const std::string path = WritePair(dir, good.dbf, good.cdx);
    Options options;
    options.read_only = true;
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path, options, &table).ok());
    // Every record read once before the cut, so that what the reader kept
    // of them could answer after it.
    std::vector<std::string> urls;
    for (uint32_t i = 1; i <= 40; ++i) {
      auto c = table->NewCursor();
      ASSERT_EQ(c->Go(i), MoveResult::kOk);
      urls.push_back(c->FieldText("URL"));
      ASSERT_TRUE(c->status().ok()) << c->status().ToString();
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(k.keep)), 0);
    for (uint32_t i = 1; i <= 40; ++i) {
      SCOPED_TRACE(i);
      auto c = table->NewCursor();
      const MoveResult moved = c->Go(i);
      const std::string url = moved == MoveResult::kOk ? c->FieldText("URL") : "";
      if (header + i * length <= k.keep) {
        EXPECT_EQ(url, urls[i - 1]);
        EXPECT_TRUE(c->status().ok()) << c->status().ToString();
      } else {
        EXPECT_FALSE(c->status().ok()) << url;
      }
    }
  }
}

// Another program shortens the index while a batch is changing it: the
// batch's end writes what it changed (a page the file no longer has is
// written, not stored through the mapping, so nothing faults), and what the
// shortening took is damage the next open rebuilds from the table, which
// keeps every record.
TEST(HostileInputTest, AnIndexShortenedUnderABatchLosesNoRecord) {
  const Files good = MakeTable(3000);
  for (size_t keep : {size_t{0}, size_t{1536}, size_t{4096}, good.cdx.size() / 2}) {
    SCOPED_TRACE(keep);
    TempFolder dir;
    const std::string path = WritePair(dir, good.dbf, good.cdx);
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    const uint32_t before = table->RecordCount();
    ASSERT_TRUE(table->BeginBatch().ok());
    auto c = table->NewCursor();
    for (int i = 0; i < 300; ++i) {
      c->AppendStart();
      ASSERT_TRUE(c->AssignText("SUBJECT", "Subject " + std::to_string(i % 7)).ok());
      ASSERT_TRUE(c->AssignText("TITLE", "Late " + std::to_string(i * 37 % 301)).ok());
      ASSERT_TRUE(c->AssignText("URL", "http://late/" + std::to_string(i)).ok());
      ASSERT_TRUE(c->Append().ok());
    }
    ASSERT_EQ(::truncate(dir.File("h.cdx").c_str(), static_cast<off_t>(keep)), 0);
    const Status ended = table->EndBatch();
    EXPECT_TRUE(ended.ok() || ended.IsCorruption() || ended.IsIOError()) << ended.ToString();
    c.reset();
    table.reset();
    Options next;
    next.tags_if_missing = ResultTableTags();
    ASSERT_TRUE(Table::Open(path, next, &table).ok());
    EXPECT_EQ(table->RecordCount(), before + 300);
    EXPECT_EQ(table->tag_count(), 7);
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
  }
}

// Numbers in fields and expressions beyond what they are cast to: a long
// reads the nearest long, and key widths stay bounded.
TEST(HostileInputTest, NumbersBeyondTheirTypesAreHeldToThem) {
  TempFolder dir;
  const std::string path = dir.File("n.dbf");
  {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 10, 0}},
                              {{"AMT", "NAME+STR(AMOUNT,10,3000000000)", "", false, false},
                               {"NAME", "NAME", "", false, false}},
                              Options(), &table)
                    .ok());
    auto c = table->NewCursor();
    struct Case {
      const char* text;
      long value;
    } cases[] = {
        {"1e999", std::numeric_limits<long>::max()},
        {"-1e999", std::numeric_limits<long>::min()},
        {"nan", 0},
        {"-1e30", std::numeric_limits<long>::min()},
        {"9.3e18", std::numeric_limits<long>::max()},
        {"42", 42},
    };
    for (const Case& k : cases) {
      c->AppendStart();
      ASSERT_TRUE(c->AssignText("NAME", k.text).ok());
      ASSERT_TRUE(c->AssignText("AMOUNT", k.text).ok());
      ASSERT_TRUE(c->Append().ok());
      EXPECT_EQ(c->FieldLong("AMOUNT"), k.value) << k.text;
    }
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok());
  }
  // A stored tag keyed with a width no key has.
  std::string cdx = ReadFile(dir.File("n.cdx"));
  const uint32_t header = TagHeaderOf(cdx, "NAME");
  const std::string key = "SUBSTR(NAME,1,99999999999)";
  cdx.replace(header + 0x200, key.size() + 1, key + '\0');
  PutLe16(&cdx, header + 0x1F8, static_cast<uint16_t>(key.size() + 1));
  PutLe16(&cdx, header + 0x1FA, 1);
  PutLe16(&cdx, header + 0x1FE, static_cast<uint16_t>(key.size() + 1));
  WriteFile(dir.File("n.cdx"), cdx);
  for (bool read_only : {true, false}) {
    Options options;
    options.read_only = read_only;
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Open(path, options, &table).ok());
    UseEverything(table.get());
    const int tag = table->TagIndex("NAME");
    ASSERT_GE(tag, 0);
    EXPECT_EQ(table->TagKeyLength(tag), 10);
    if (!read_only) {
      Status s = table->Reindex();
      EXPECT_NE(s.message().find("tag NAME cannot be rebuilt"), std::string::npos) << s.ToString();
    }
  }
  EXPECT_EQ(ReadFile(dir.File("n.cdx")), cdx) << "a tag that cannot be rebuilt is kept";
}

// Damage below headers that read well: a reader never goes beyond a node,
// and a writer that meets it stops, rebuilds the index from the table and
// goes on; nothing is built on the damaged tree.
TEST(HostileInputTest, TreeDamageBelowTheHeadersIsRebuiltFromTheTable) {
  const Files good = MakeTable(3000);
  struct Where {
    uint32_t stat_root, stat_leaf, all_leaf, date_parent;
  } w;
  const uint32_t stat = TagHeaderOf(good.cdx, "STAT");
  w.stat_leaf = FirstLeaf(good.cdx, stat, 1, &w.stat_root);
  ASSERT_NE(w.stat_leaf, w.stat_root) << "STAT_TAG should have interior nodes";
  uint32_t root = 0;
  w.all_leaf = FirstLeaf(good.cdx, TagHeaderOf(good.cdx, "SUBJECT + SEARCH + TITLE"), 240, &root);
  // DATE_TAG: the interior node above its first leaf, which has a right neighbour.
  const uint32_t date = TagHeaderOf(good.cdx, "SUBJECT+STR(TAGGED,10,0)");
  uint32_t page = Le32(good.cdx, date);
  while ((static_cast<uint8_t>(good.cdx[Be32(good.cdx, ChildAt(page, 90, 0))]) & 2) == 0) {
    page = Be32(good.cdx, ChildAt(page, 90, 0));
  }
  w.date_parent = page;
  ASSERT_NE(Le32(good.cdx, page + 8), 0xFFFFFFFFu) << "DATE_TAG should be three levels deep";

  // Each change goes where the damage is.
  auto change_first_stat_record = [](Table* table, const std::string& cdx, const Where& w) {
    auto c = table->NewCursor();
    ASSERT_EQ(c->Go(RecOf(cdx, EntryAt(cdx, w.stat_leaf, 0))), MoveResult::kOk);
    EXPECT_TRUE(c->AssignText("STAT", "X").ok());
  };
  struct Case {
    const char* name;
    void (*damage)(std::string* cdx, const Where& w);
    void (*change)(Table* table, const std::string& cdx, const Where& w);
  } cases[] = {
      {"an interior entry of a 1-byte tag names a leaf of a 240-byte tag",
       [](std::string* x, const Where& w) { PutBe32(x, ChildAt(w.stat_root, 1, 0), w.all_leaf); },
       [](Table* table, const std::string&, const Where&) {
         auto c = table->NewCursor();
         ASSERT_TRUE(c->SelectTag("STAT_TAG").ok());
         EXPECT_EQ(c->Top(), MoveResult::kOk) << c->status().ToString();
         EXPECT_EQ(c->Seek("R"), SeekResult::kFound) << c->status().ToString();
       }},
      {"a leaf's neighbour under its parent is an interior node",
       [](std::string* x, const Where& w) {
         PutBe32(x, ChildAt(w.date_parent, 90, 0), Le32(*x, w.date_parent + 8));
       },
       [](Table* table, const std::string&, const Where&) {
         // Keys below every other: they go to the first leaves.
         auto c = table->NewCursor();
         for (int i = 0; i < 200; ++i) {
           c->AppendStart();
           ASSERT_TRUE(c->AssignLong("TAGGED", i).ok());
           ASSERT_TRUE(c->Append().ok()) << c->status().ToString();
         }
       }},
      {"entries of a leaf out of order",
       [](std::string* x, const Where& w) {
         LeafEntry a = EntryAt(*x, w.stat_leaf, 5), b = EntryAt(*x, w.stat_leaf, 6);
         uint32_t ra = RecOf(*x, a);
         SetRec(x, a, RecOf(*x, b));
         SetRec(x, b, ra);
       },
       change_first_stat_record},
      {"a record number beyond the table",
       [](std::string* x, const Where& w) {
         const int n = static_cast<uint8_t>((*x)[w.stat_leaf + 2]);
         SetRec(x, EntryAt(*x, w.stat_leaf, n - 1), 0xFFFFFFFFu);
       },
       change_first_stat_record},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string cdx = good.cdx;
    k.damage(&cdx, w);
    ASSERT_NE(cdx, good.cdx);
    TempFolder dir;
    const std::string path = WritePair(dir, good.dbf, cdx);
    {
      Options options;
      options.read_only = true;
      std::unique_ptr<Table> table;
      ASSERT_TRUE(Table::Open(path, options, &table).ok());
      UseEverything(table.get());
      EXPECT_EQ(ReadFile(path), good.dbf);
      EXPECT_EQ(ReadFile(dir.File("h.cdx")), cdx);
    }
    std::unique_ptr<Table> table;
    // A writer checks the whole tree when it opens, though the headers read well.
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    EXPECT_TRUE(table->index_rebuilt());
    EXPECT_TRUE(table->index_damaged());
    EXPECT_NE(table->index_problem().find("tag structure"), std::string::npos)
        << table->index_problem();
    k.change(table.get(), cdx, w);
    std::vector<std::string> problems;
    EXPECT_TRUE(table->Check(&problems).ok()) << problems.front();
    table.reset();
    ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
    EXPECT_FALSE(table->index_rebuilt()) << table->index_problem();
  }
}

// A leaf another writer packed tighter than this engine's own layout does
// (fewer bits for the duplicate and trailing counts, so shorter entries)
// cannot be written back in that layout: the engine's pages would run past
// 512 bytes. A copy that opens it for writing takes it for an overfull leaf
// and rebuilds the index, so a change neither writes past a page nor loses
// a record.
TEST(HostileInputTest, ALeafPackedTighterThanOursIsNotWrittenPastItsPage) {
  TempFolder dir;
  const std::string path = dir.File("t.dbf");
  {
    std::unique_ptr<Table> table;
    ASSERT_TRUE(Table::Create(path, {{"KEY", 'C', 10, 0}, {"SEL", 'C', 1, 0}},
                              {{"KT", "KEY", "SEL = \"Y\"", false, false}}, Options(), &table)
                    .ok());
    auto c = table->NewCursor();
    // Records 361 to 600 are in the tag: ten bits of record number.
    for (int i = 1; i <= 600; ++i) {
      c->AppendStart();
      ASSERT_TRUE(c->AssignText("KEY", "A").ok());
      ASSERT_TRUE(c->AssignText("SEL", i > 360 ? "Y" : "N").ok());
      ASSERT_TRUE(c->Append().ok());
    }
  }
  // The tag's root becomes one leaf of all 240 entries, with three bits
  // per count: two bytes an entry, where this engine's layout takes three.
  std::string cdx = ReadFile(dir.File("t.cdx"));
  const uint32_t header = TagHeaderOf(cdx, "KEY");
  const uint32_t root = Le32(cdx, header);
  std::string page(512, '\0');
  page[0] = 3;  // root and leaf
  PutLe16(&page, 2, 240);
  PutLe32(&page, 4, 0xFFFFFFFFu);
  PutLe32(&page, 8, 0xFFFFFFFFu);
  PutLe32(&page, 14, (1u << 10) - 1);
  page[18] = 7;
  page[19] = 7;
  page[20] = 10;
  page[21] = 3;
  page[22] = 3;
  page[23] = 2;
  // The first key stores "A" and two blanks (seven trailing); every later
  // one shares three bytes and trails seven, storing none.
  page[509] = 'A';
  page[510] = ' ';
  page[511] = ' ';
  for (uint32_t i = 0; i < 240; ++i) {
    const uint32_t dup = i == 0 ? 0 : 3;
    const uint32_t v = (361 + i) | dup << 10 | 7u << 13;
    page[24 + 2 * i] = static_cast<char>(v);
    page[25 + 2 * i] = static_cast<char>(v >> 8);
  }
  PutLe16(&page, 12, static_cast<uint16_t>(488 - 240 * 2 - 3));
  cdx.replace(root, 512, page);
  WriteFile(dir.File("t.cdx"), cdx);

  std::unique_ptr<Table> table;
  ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
  auto c = table->NewCursor();
  ASSERT_TRUE(c->SelectTag("KT").ok());
  EXPECT_EQ(c->Top(), MoveResult::kOk);
  EXPECT_EQ(c->RecNo(), 361u);
  // Record 400 leaves the tag: the leaf loses one entry and is still too
  // full for three-byte entries.
  ASSERT_EQ(c->Go(400), MoveResult::kOk);
  const Status changed = c->AssignText("SEL", "N");
  EXPECT_TRUE(changed.ok() || changed.IsCorruption()) << changed.ToString();
  table.reset();
  ASSERT_TRUE(Table::Open(path, Options(), &table).ok());
  std::vector<std::string> problems;
  EXPECT_TRUE(table->Check(&problems).ok());
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(table->RecordCount(), 600u);
  c = table->NewCursor();
  ASSERT_TRUE(c->SelectTag("KT").ok());
  uint32_t in_tag = 0;
  for (MoveResult m = c->Top(); m == MoveResult::kOk; m = c->Skip(1)) ++in_tag;
  EXPECT_GE(in_tag, 239u);
}

}  // namespace
}  // namespace vabix::xbase
