// Damaged and hostile files: the reader reports what is wrong and goes on,
// and never crashes, hangs or writes to a table it cannot read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/test_util.h"

namespace vabix::xbase {
namespace {

using testing::ReadFile;
using testing::ResultsFields;
using testing::ResultsTags;
using testing::TempDir;
using testing::WriteFile;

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
void PutLe16(std::string* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<char>(v);
  (*b)[at + 1] = static_cast<char>(v >> 8);
}

// A results-like table with a few levels in its long-keyed tags.
struct Files {
  std::string dbf, cdx;
};
Files MakeTable() {
  TempDir dir;
  std::string path = dir.File("h.dbf");
  std::unique_ptr<Table> table;
  EXPECT_TRUE(Table::Create(path, ResultsFields(), ResultsTags(), Options(), &table).ok());
  auto c = table->NewCursor();
  for (int i = 0; i < 120; ++i) {
    c->AppendStart();
    c->AssignLong("TAGGED", 900000000 + (i * 7919) % 1000);
    c->AssignText("SUBJECT", "Subject " + std::to_string(i % 5));
    c->AssignText("SEARCH", "Search");
    c->AssignText("TITLE", "Title " + std::to_string((i * 31) % 97));
    c->AssignText("URL", "http://h/" + std::to_string(i));
    c->AssignText("STAT", std::string(1, "NOMR"[i % 4]));
    EXPECT_TRUE(c->Append().ok());
    if (i % 9 == 0) {
      EXPECT_TRUE(c->SetDeleted(true).ok());
    }
  }
  std::string cdx = table->index_path();
  table.reset();
  return {ReadFile(path), ReadFile(cdx)};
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
  std::vector<std::string> problems;
  table->Check(&problems);
}

// Opens the damaged pair read-only (nothing may change) and then for
// writing, and uses it. Returns whether the read-only open succeeded.
bool Try(const std::string& dbf, const std::string& cdx) {
  TempDir dir;
  std::string path = dir.File("h.dbf");
  WriteFile(path, dbf);
  WriteFile(dir.File("h.cdx"), cdx);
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
  options.tags_if_missing = ResultsTags();
  std::unique_ptr<Table> table;
  Status s = Table::Open(path, options, &table);
  if (!s.ok()) {
    EXPECT_EQ(ReadFile(path), dbf) << "a table that did not open was written: " << s.ToString();
    return opened;
  }
  UseEverything(table.get());
  auto c = table->NewCursor();
  c->AppendStart();
  c->AssignText(0, "1");
  c->Append();
  if (c->Go(1) == MoveResult::kOk) c->AssignText(table->field_count() - 1, "changed");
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

}  // namespace
}  // namespace vabix::xbase
