#include "xbase/cdx_index.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "support/temp_folder.h"
#include "xbase/leaf_directory.h"
#include "xbase/node_cache.h"
#include "xbase/task_pool.h"

namespace vabix::xbase {
namespace {

using test::TempFolder;

TagSource Source(const char* name, int key_length) {
  TagSource t;
  t.name = name;
  t.header.key_length = key_length;
  t.header.key_expr = "K";
  return t;
}

// Keys with shared prefixes and trailing blanks, as real tags have.
// With `padded`, keys are three blank-padded columns (as SUBJECT+SEARCH+
// TITLE), so neighbours share most of their bytes.
std::string RandomKey(std::mt19937& rng, int key_length, bool padded = false) {
  static const char* kPrefixes[] = {"", "alpha ", "alphabet ", "beta/", "www.example.com/"};
  std::string key = kPrefixes[rng() % 5];
  if (padded) {
    key.resize(static_cast<size_t>(key_length) / 3, ' ');
    key += kPrefixes[rng() % 5];
    key.resize(static_cast<size_t>(key_length) * 2 / 3, ' ');
  }
  int extra = static_cast<int>(rng() % 12);
  for (int i = 0; i < extra; ++i) key.push_back(static_cast<char>('a' + rng() % 4));
  key.resize(static_cast<size_t>(key_length), ' ');
  return key;
}

void ExpectSameAs(CdxTag* tag, const std::set<std::pair<std::string, uint32_t>>& model,
                  const std::string& where) {
  std::vector<IndexEntry> got;
  ASSERT_TRUE(tag->Walk(&got).ok()) << where;
  ASSERT_EQ(got.size(), model.size()) << where;
  size_t i = 0;
  for (const auto& [key, rec] : model) {
    ASSERT_EQ(got[i].key, key) << where << " entry " << i;
    ASSERT_EQ(got[i].rec, rec) << where << " entry " << i;
    ++i;
  }
  std::vector<std::string> problems;
  tag->CheckStructure(&problems);
  tag->CheckDirectory(&problems);
  ASSERT_TRUE(problems.empty()) << where << ": " << problems.front();
}

// Seeks of whole keys, of keys between the stored ones and of prefixes land
// where the model's lower bound is.
void ExpectSeeksLikeModel(CdxTag* tag, const std::set<std::pair<std::string, uint32_t>>& model,
                          std::mt19937& rng, int key_length, bool padded,
                          const std::string& where) {
  std::vector<std::pair<std::string, uint32_t>> stored(model.begin(), model.end());
  for (int probe = 0; probe < 150; ++probe) {
    std::string key;
    uint32_t rec = 0;
    if (!stored.empty() && probe % 2 == 0) {
      const auto& e = stored[rng() % stored.size()];
      key = e.first;
      rec = e.second + static_cast<uint32_t>(rng() % 3) - 1;
    } else {
      key = RandomKey(rng, key_length, padded);
      rec = static_cast<uint32_t>(rng() % 4000);
    }
    if (probe % 5 == 0) key.resize(rng() % key.size());
    auto it =
        key.size() < static_cast<size_t>(key_length)
            ? std::find_if(model.begin(), model.end(),
                           [&](const auto& e) { return e.first.compare(0, key.size(), key) >= 0; })
            : model.lower_bound({key, rec});
    IndexEntry got;
    bool found = false;
    ASSERT_TRUE(tag->Seek(key, rec, &got, &found, nullptr).ok()) << where;
    ASSERT_EQ(found, it != model.end()) << where << " seek '" << key << "' " << rec;
    if (found) {
      ASSERT_EQ(got.key, it->first) << where << " seek '" << key << "' " << rec;
      ASSERT_EQ(got.rec, it->second) << where << " seek '" << key << "' " << rec;
    }
  }
}

// Random inserts, erases and key changes against a model, with the tree's
// order and shape checked after every batch. Long keys give two entries per
// interior node, so the trees get many levels; the small cache makes dirty
// nodes leave it and come back from the file. The leaf map of deep trees
// is read, goes stale as leaves split and is dropped as they merge, so its
// seeks are checked against the model too.
TEST(CdxIndexTest, RandomChangesKeepOrderAndShape) {
  struct Case {
    const char* name;
    int key_length;
    size_t cache_bytes;
    int min_depth;
    bool padded = false;
    bool leaf_map = true;  // whether the tree gets deep enough for one, within its budget
  } cases[] = {{"LONG", 240, 64 << 10, 5},
               {"MID", 40, 32 << 10, 3, false, false},
               {"SHORT", 6, 1 << 20, 2, false, false},
               {"TINY", 2, 1 << 20, 2, false, false},
               {"PADDED", 240, 64 << 10, 3, true}};
  for (const Case& c : cases) {
    TempFolder dir;
    std::string path = dir.File("t.cdx");
    ASSERT_TRUE(
        CdxIndex::Write(path, {Source(c.name, c.key_length)}, [](size_t, std::vector<IndexEntry>*) {
          return Status::Ok();
        }).ok());
    std::unique_ptr<CdxIndex> index;
    ASSERT_TRUE(CdxIndex::Open(path, false, c.cache_bytes, &index).ok());
    index->AttachTags({' '});
    CdxTag* tag = index->tag(0);
    std::mt19937 rng(7 + c.key_length);
    std::set<std::pair<std::string, uint32_t>> model;
    std::map<uint32_t, std::string> key_of;
    uint32_t next_rec = 1;
    int deepest = 0, after_shrink = 0;
    size_t largest_map = 0;
    const int kShrinkEnd = 28;
    for (int batch = 0; batch < 34; ++batch) {
      // Grow first, then shrink to almost nothing, then grow again.
      int grow = batch < 12 ? 90 : batch < kShrinkEnd ? 0 : 60;
      for (int op = 0; op < 300; ++op) {
        int r = static_cast<int>(rng() % 100);
        if (r < grow || key_of.empty()) {
          std::string key = RandomKey(rng, c.key_length, c.padded);
          uint32_t rec = next_rec++;
          ASSERT_TRUE(tag->Insert(key, rec).ok());
          model.emplace(key, rec);
          key_of[rec] = key;
        } else {
          auto it = key_of.begin();
          std::advance(it, static_cast<long>(rng() % key_of.size()));
          ASSERT_TRUE(tag->Erase(it->second, it->first).ok()) << c.name;
          model.erase({it->second, it->first});
          if (r % 3 == 0) {
            // A key change: the record comes back under another key.
            std::string key = RandomKey(rng, c.key_length, c.padded);
            ASSERT_TRUE(tag->Insert(key, it->first).ok());
            model.emplace(key, it->first);
            it->second = key;
          } else {
            key_of.erase(it);
          }
        }
        largest_map = std::max(largest_map, tag->directory_size());
      }
      ASSERT_TRUE(index->Trim().ok());
      if (batch == kShrinkEnd - 1) {
        EXPECT_LT(model.size(), 50u) << c.name;
      }
      ExpectSameAs(tag, model, std::string(c.name) + " batch " + std::to_string(batch));
      largest_map = std::max(largest_map, tag->directory_size());
      ExpectSeeksLikeModel(tag, model, rng, c.key_length, c.padded,
                           std::string(c.name) + " batch " + std::to_string(batch));
      largest_map = std::max(largest_map, tag->directory_size());
      int depth = 0;
      ASSERT_TRUE(tag->Depth(&depth).ok());
      deepest = std::max(deepest, depth);
      if (batch == kShrinkEnd - 1) after_shrink = depth;
    }
    // Splits built several levels; merges took most of them away again.
    EXPECT_GE(deepest, c.min_depth) << c.name;
    EXPECT_LT(after_shrink, deepest) << c.name;
    if (c.leaf_map) {
      EXPECT_GT(largest_map, 0u) << c.name;
    }
    // Erasing what is not there is reported, not ignored.
    EXPECT_TRUE(
        tag->Erase(std::string(static_cast<size_t>(c.key_length), 'z'), 999999).IsNotFound());
    // What was written reads back the same after reopening.
    ASSERT_TRUE(index->Flush().ok());
    index.reset();
    ASSERT_TRUE(CdxIndex::Open(path, true, c.cache_bytes, &index).ok());
    index->AttachTags({' '});
    ExpectSameAs(index->tag(0), model, std::string(c.name) + " reopened");
  }
}

// Inserts wait in a buffer and are merged into the tree a leaf at a time:
// in every order the keys may come (random, rising beyond every stored
// entry, falling below every one, one key with rising records as a tag of
// one value gets, a few keys with rising records, whose runs end inside
// the tree, as a tag of few values gets), whether the buffer is merged when it fills (a small
// cache) or by the reads that follow (a large one), the tree holds what
// the model holds, in shape, and reads back so after a flush.
TEST(CdxIndexTest, BufferedInsertsMergeInEveryOrder) {
  enum class Order { kRandom, kRising, kFalling, kOneKey, kFewKeys };
  struct Case {
    const char* name;
    int key_length;
    Order order;
  } cases[] = {
      {"random long keys", 240, Order::kRandom},    {"rising long keys", 240, Order::kRising},
      {"falling long keys", 240, Order::kFalling},  {"random short keys", 6, Order::kRandom},
      {"rising short keys", 6, Order::kRising},     {"one key of one byte", 1, Order::kOneKey},
      {"few keys of one byte", 1, Order::kFewKeys}, {"few long keys", 90, Order::kFewKeys},
  };
  for (const Case& c : cases) {
    for (size_t cache_bytes : {size_t{64} << 10, size_t{64} << 20}) {
      const std::string where = std::string(c.name) + ", cache " + std::to_string(cache_bytes);
      TempFolder dir;
      const std::string path = dir.File("t.cdx");
      ASSERT_TRUE(
          CdxIndex::Write(path, {Source("T", c.key_length)}, [](size_t, std::vector<IndexEntry>*) {
            return Status::Ok();
          }).ok());
      std::unique_ptr<CdxIndex> index;
      ASSERT_TRUE(CdxIndex::Open(path, false, cache_bytes, &index).ok());
      index->AttachTags({' '});
      CdxTag* tag = index->tag(0);
      std::mt19937 rng(11);
      std::set<std::pair<std::string, uint32_t>> model;
      uint32_t rec = 0;
      auto key_for = [&](int i) {
        char text[32];
        switch (c.order) {
          case Order::kRandom:
            return RandomKey(rng, c.key_length);
          case Order::kRising:
          case Order::kFalling:
            std::snprintf(text, sizeof text, "%06d",
                          c.order == Order::kRising ? 100000 + i : 900000 - i);
            break;
          case Order::kOneKey:
            std::snprintf(text, sizeof text, "N");
            break;
          case Order::kFewKeys:
            std::snprintf(text, sizeof text, "%c", "DMNR"[rng() % 4]);
            break;
        }
        std::string key = text;
        if (c.key_length > 6) key = "www.example.com/" + key;
        key.resize(static_cast<size_t>(c.key_length), ' ');
        return key;
      };
      int i = 0;
      for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < 1500; ++n, ++i) {
          const std::string key = key_for(i);
          ASSERT_TRUE(tag->Insert(key, ++rec).ok()) << where;
          model.emplace(key, rec);
        }
        ExpectSameAs(tag, model, where + ", round " + std::to_string(round));
        ASSERT_TRUE(index->Trim().ok());
      }
      int depth = 0;
      ASSERT_TRUE(tag->Depth(&depth).ok());
      EXPECT_GE(depth, 2) << where;
      for (int n = 0; n < 200; ++n) {
        const std::string key = key_for(i++);
        ASSERT_TRUE(tag->Insert(key, ++rec).ok()) << where;
        model.emplace(key, rec);
      }
      EXPECT_TRUE(tag->has_pending() || cache_bytes < (size_t{1} << 20)) << where;
      ASSERT_TRUE(index->Flush().ok()) << where;
      EXPECT_FALSE(tag->has_pending()) << where;
      index.reset();
      ASSERT_TRUE(CdxIndex::Open(path, true, cache_bytes, &index).ok());
      index->AttachTags({' '});
      ExpectSameAs(index->tag(0), model, where + ", reopened");
    }
  }
}

// Tags of every kind with thousands of buffered entries each, merged side
// by side at a batch's end (each tag on a thread of its own), then as a
// flush merges them, round after round: every tag holds what its model
// holds, in a sound tree, and so does the file once reopened. The smaller
// cache sends nodes out between rounds, so the merges read them back.
TEST(CdxIndexTest, TagsMergedSideBySideHoldWhatTheyWereGiven) {
  struct TagCase {
    const char* name;
    int key_length;
    bool padded;
  } tag_cases[] = {
      {"LONG", 240, false},  {"PADDED", 180, true}, {"URL", 100, false},   {"SHORT", 6, false},
      {"ONEBYTE", 1, false}, {"MIDDLE", 61, true},  {"RISING", 10, false},
  };
  for (size_t cache_bytes : {size_t{6} << 20, size_t{64} << 20}) {
    const std::string where = "cache " + std::to_string(cache_bytes);
    TempFolder dir;
    const std::string path = dir.File("t.cdx");
    std::vector<TagSource> sources;
    for (const TagCase& t : tag_cases) sources.push_back(Source(t.name, t.key_length));
    ASSERT_TRUE(CdxIndex::Write(path, sources, [](size_t, std::vector<IndexEntry>*) {
                  return Status::Ok();
                }).ok());
    std::unique_ptr<CdxIndex> index;
    ASSERT_TRUE(CdxIndex::Open(path, false, cache_bytes, &index).ok());
    const std::vector<uint8_t> fills(sources.size(), ' ');
    index->AttachTags(fills);
    // The index holds its tags in name order.
    std::vector<TagCase> cases(std::begin(tag_cases), std::end(tag_cases));
    std::sort(cases.begin(), cases.end(),
              [](const TagCase& a, const TagCase& b) { return std::string(a.name) < b.name; });
    for (size_t t = 0; t < cases.size(); ++t) ASSERT_EQ(index->tag_name(t), cases[t].name);
    std::vector<std::set<std::pair<std::string, uint32_t>>> models(sources.size());
    std::mt19937 rng(5);
    uint32_t rec = 0;
    for (int round = 0; round < 4; ++round) {
      for (int n = 0; n < 1200; ++n) {
        ++rec;
        for (size_t t = 0; t < sources.size(); ++t) {
          std::string key;
          if (cases[t].key_length == 1) {
            key = std::string(1, "DMNR"[rng() % 4]);
          } else if (std::string(cases[t].name) == "RISING") {
            char text[16];
            std::snprintf(text, sizeof text, "%010u", rec);
            key = text;
          } else {
            key = RandomKey(rng, cases[t].key_length, cases[t].padded);
          }
          Status inserted = index->tag(t)->Insert(key, rec);
          ASSERT_TRUE(inserted.ok()) << where << ": " << inserted.ToString();
          models[t].emplace(key, rec);
        }
      }
      // Odd rounds end as a flush does, even ones as a batch does.
      if (round % 2 == 0) {
        bool write_failed = true;
        ASSERT_TRUE(index->MergeAndWritePending(&write_failed).ok()) << where;
        EXPECT_FALSE(write_failed);
      } else {
        ASSERT_TRUE(index->MergePending().ok()) << where;
      }
      for (size_t t = 0; t < sources.size(); ++t) {
        EXPECT_FALSE(index->tag(t)->has_pending());
        ExpectSameAs(index->tag(t), models[t],
                     where + ", round " + std::to_string(round) + ", tag " + cases[t].name);
      }
      ASSERT_TRUE(index->Trim().ok());
    }
    ASSERT_TRUE(index->Flush().ok()) << where;
    index.reset();
    ASSERT_TRUE(CdxIndex::Open(path, true, cache_bytes, &index).ok());
    index->AttachTags(fills);
    for (size_t t = 0; t < sources.size(); ++t) {
      ExpectSameAs(index->tag(t), models[t], where + ", reopened, tag " + cases[t].name);
    }
  }
}

// A damaged file whose two tags share their root: merged side by side, the
// tags would change one node from two threads at once. One of them gets
// the node and the other stops with Corruption, as a merge that meets
// damage does (the table then rebuilds the index).
TEST(CdxIndexTest, TagsThatShareAPageStopWithCorruption) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "merges run in turn here";
  TempFolder dir;
  const std::string path = dir.File("t.cdx");
  ASSERT_TRUE(CdxIndex::Write(path, {Source("A", 20), Source("B", 20)},
                              [](size_t, std::vector<IndexEntry>* out) {
                                for (uint32_t r = 1; r <= 2000; ++r) {
                                  char key[24];
                                  std::snprintf(key, sizeof key, "%020u", r);
                                  out->push_back(IndexEntry{key, r});
                                }
                                return Status::Ok();
                              })
                  .ok());
  uint32_t header_b = 0, root_a = 0;
  {
    std::unique_ptr<CdxIndex> index;
    ASSERT_TRUE(CdxIndex::Open(path, true, 1 << 20, &index).ok());
    root_a = index->tag_header(0).root;
    header_b = index->tag_header(1).offset;
  }
  std::string bytes = test::ReadFile(path);
  for (int i = 0; i < 4; ++i) bytes[header_b + i] = static_cast<char>(root_a >> (8 * i));
  test::WriteFile(path, bytes);

  std::unique_ptr<CdxIndex> index;
  ASSERT_TRUE(CdxIndex::Open(path, false, 64 << 20, &index).ok());
  index->AttachTags({' ', ' '});
  for (uint32_t r = 2001; r <= 4000; ++r) {
    char key[24];
    std::snprintf(key, sizeof key, "%020u", 6001 - r);
    for (size_t t = 0; t < 2; ++t) {
      index->tag(t)->set_record_limit(4000);
      ASSERT_TRUE(index->tag(t)->Insert(key, r).ok());
    }
  }
  bool write_failed = true;
  Status s = index->MergeAndWritePending(&write_failed);
  EXPECT_TRUE(s.IsCorruption()) << s.ToString();
  EXPECT_FALSE(write_failed);
  // The tag that stopped keeps failing.
  IndexEntry e;
  bool found = false;
  const bool a_failed = !index->tag(0)->Seek("", 0, &e, &found, nullptr).ok();
  const bool b_failed = !index->tag(1)->Seek("", 0, &e, &found, nullptr).ok();
  EXPECT_TRUE(a_failed || b_failed);
}

// Every task runs once, each on the same thread at every run; a child
// forked after the pool was made (which has none of its threads) runs them
// all itself.
TEST(TaskPoolTest, RunsEachTaskOnceOnItsThreadAlsoInAForkedChild) {
  TaskPool pool(3);
  std::vector<std::thread::id> first(10), again(10);
  std::vector<int> runs(10, 0);
  pool.Run(10, [&](size_t i) {
    first[i] = std::this_thread::get_id();
    ++runs[i];
  });
  pool.Run(10, [&](size_t i) {
    again[i] = std::this_thread::get_id();
    ++runs[i];
  });
  EXPECT_EQ(runs, std::vector<int>(10, 2));
  EXPECT_EQ(first, again);
  EXPECT_EQ(first[0], std::this_thread::get_id());
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), 4u);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::vector<int> child_runs(5, 0);
    pool.Run(5, [&](size_t i) { ++child_runs[i]; });
    ::_exit(child_runs == std::vector<int>(5, 1) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A node keeps its keys as a shared prefix, each key's own bytes and a
// shared run of fill. Keys that share less (or end in less fill) than the
// ones before re-pack the node; every key still reads back whole, compares
// as whole keys compare, and encodes to the page the whole keys give.
TEST(CdxNodeTest, CompactKeysReadBackAndCompareAsWhole) {
  const int k = 24;
  std::vector<std::string> keys = {
      "subject one  alpha      ", "subject one  beta       ", "subject one  alpha      ",
      "subject one  alphabet   ", "subject two  x          ", "subject one  alpha     z",
      "                        ", "subject one  alpha      ", "zzzzzzzzzzzzzzzzzzzzzzzz"};
  CdxNode node;
  node.key_length = k;
  node.fill = ' ';
  std::vector<std::pair<std::string, uint32_t>> model;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto rec = static_cast<uint32_t>(i + 1);
    auto at = static_cast<size_t>(
        std::lower_bound(model.begin(), model.end(), std::make_pair(keys[i], rec)) - model.begin());
    LeafInsert(&node, at, keys[i], rec);
    model.insert(model.begin() + static_cast<long>(at), {keys[i], rec});
    ASSERT_EQ(node.count(), model.size());
    for (size_t j = 0; j < model.size(); ++j) ASSERT_EQ(node.KeyString(j), model[j].first) << i;
  }
  // Compared by every prefix length, as whole keys compare.
  for (size_t j = 0; j < model.size(); ++j) {
    for (const std::string& probe : keys) {
      for (size_t n : {0, 5, 13, 14, 19, 23, 24}) {
        int want = model[j].first.compare(0, n, probe, 0, n);
        want = want < 0 ? -1 : want > 0 ? 1 : 0;
        ASSERT_EQ(node.CompareKey(j, std::string_view(probe).substr(0, n)), want)
            << j << " '" << probe.substr(0, n) << "'";
      }
    }
  }
  // Re-encoding gives the page that whole keys give.
  CdxNode whole;
  whole.key_length = k;
  whole.fill = ' ';
  for (const auto& [key, rec] : model) LeafInsert(&whole, whole.count(), key, rec);
  uint8_t a[kPageSize], b[kPageSize];
  EncodeNode(node, a);
  EncodeNode(whole, b);
  EXPECT_EQ(std::memcmp(a, b, kPageSize), 0);
  CdxNode decoded;
  ASSERT_TRUE(DecodeNode(a, 4096, k, ' ', &decoded).ok());
  for (size_t j = 0; j < model.size(); ++j) EXPECT_EQ(decoded.KeyString(j), model[j].first);
  // A key set in place, erasing, and the keys of a split.
  node.SetKey(2, "a                       ");
  EXPECT_EQ(node.KeyString(2), "a                       ");
  EXPECT_EQ(node.KeyString(3), model[3].first);
  LeafErase(&node, 0);
  EXPECT_EQ(node.KeyString(0), model[1].first);
  CdxNode right;
  right.key_length = k;
  right.fill = ' ';
  right.TakeKeys(node.prefix, node.mids, node.stride, 3, node.count());
  for (size_t j = 3; j < node.count(); ++j) EXPECT_EQ(right.KeyString(j - 3), node.KeyString(j));
  // Every run of keys a split may take (alike ones, the blank one alone,
  // ones sharing more than the node does) reads back and compares whole.
  for (size_t begin = 0; begin < model.size(); ++begin) {
    for (size_t end = begin + 1; end <= model.size(); ++end) {
      CdxNode piece;
      piece.key_length = k;
      piece.fill = ' ';
      piece.TakeKeys(whole.prefix, whole.mids, whole.stride, begin, end);
      piece.recs.assign(end - begin, 1);
      for (size_t j = begin; j < end; ++j) {
        ASSERT_EQ(piece.KeyString(j - begin), model[j].first) << begin << ".." << end;
        for (const std::string& probe : keys) {
          EXPECT_EQ(piece.CompareKey(j - begin, probe) < 0, model[j].first < probe);
        }
      }
    }
  }
}

// Erasing a leaf's first entries at once leaves what erasing the first
// entry that many times leaves: the same keys, counts, stored bytes and
// largest record (wherever that record was), and the same page.
TEST(CdxNodeTest, ErasingTheFrontAtOnceMatchesOneAtATime) {
  const int k = 16;
  const std::vector<std::pair<std::string, uint32_t>> entries = {
      {"apple           ", 9},  {"apple           ", 40}, {"applesauce      ", 3},
      {"apricot         ", 77}, {"banana split    ", 12}, {"banana split    ", 13},
      {"bandana         ", 5},  {"cherry          ", 77}, {"cherry pie      ", 2},
      {"zz              ", 1}};
  for (size_t n = 0; n < entries.size(); ++n) {
    CdxNode a;
    a.key_length = k;
    a.fill = ' ';
    for (const auto& [key, rec] : entries) LeafInsert(&a, a.count(), key, rec);
    // A node read from a page keeps the page's counts.
    uint8_t page[kPageSize];
    EncodeNode(a, page);
    CdxNode b;
    ASSERT_TRUE(DecodeNode(page, 4096, k, ' ', &b).ok());
    CdxNode b_each = b;
    CdxNode a_each = a;
    for (size_t i = 0; i < n; ++i) {
      LeafErase(&a_each, 0);
      LeafErase(&b_each, 0);
    }
    LeafEraseFront(&a, n);
    LeafEraseFront(&b, n);
    for (const auto& [once, each] : {std::pair{&a, &a_each}, std::pair{&b, &b_each}}) {
      ASSERT_EQ(once->count(), each->count()) << n;
      for (size_t j = 0; j < once->count(); ++j) {
        EXPECT_EQ(once->KeyString(j), each->KeyString(j)) << n;
      }
      EXPECT_EQ(once->recs, each->recs) << n;
      EXPECT_EQ(once->dup, each->dup) << n;
      EXPECT_EQ(once->trail, each->trail) << n;
      EXPECT_EQ(once->stored, each->stored) << n;
      EXPECT_EQ(once->max_rec, each->max_rec) << n;
      uint8_t x[kPageSize], y[kPageSize];
      EncodeNode(*once, x);
      EncodeNode(*each, y);
      EXPECT_EQ(std::memcmp(x, y, kPageSize), 0) << n;
    }
  }
}

// A leaf stored once and then changed by one insert or erase is written by
// patching its old page: the patched page is byte for byte the whole
// encoding, wherever the change is, for equal keys, long and short keys,
// full leaves, and records that need wider entries (then, as after two
// changes or any other change, the patch declines and the leaf is encoded
// whole).
TEST(CdxNodeTest, PatchedLeafIsTheWholeEncoding) {
  struct Case {
    const char* what;
    int key_length;
    uint8_t fill;
    size_t entries;  // before the change
    bool insert;
    int at;           // -1: the end
    uint32_t rec;     // of the inserted entry (0: one past the largest)
    const char* key;  // of the inserted entry (null: a copy of its neighbour)
    bool patched;     // whether the patch applies
  } cases[] = {
      {"insert at the front", 16, ' ', 8, true, 0, 0, "aaa", true},
      {"insert in the middle", 16, ' ', 8, true, 4, 0, nullptr, true},
      {"insert at the end", 16, ' ', 8, true, -1, 0, "zzzz", true},
      {"insert an equal key", 16, ' ', 8, true, 3, 0, nullptr, true},
      {"insert a key of no fill", 16, ' ', 8, true, 2, 0, "b12345678901234x", true},
      {"insert into an empty leaf", 16, ' ', 0, true, 0, 0, "k", false},
      {"insert with zero fill", 12, 0, 6, true, 1, 0, "b", true},
      {"insert a long key", 240, ' ', 1, true, 1, 0, "zz long", true},
      {"insert a short key", 3, ' ', 40, true, 20, 0, nullptr, true},
      {"insert a record that widens the entries", 16, ' ', 8, true, 4, 1u << 20, nullptr, false},
      {"erase the front", 16, ' ', 8, false, 0, 0, nullptr, true},
      {"erase in the middle", 16, ' ', 8, false, 4, 0, nullptr, true},
      {"erase the end", 16, ' ', 8, false, -1, 0, nullptr, true},
      {"erase the only entry", 16, ' ', 1, false, 0, 0, nullptr, false},
      {"erase a long key", 240, ' ', 2, false, 0, 0, nullptr, true},
  };
  std::mt19937 rng(5);
  auto make = [&](int k, uint8_t fill, size_t n) {
    CdxNode node;
    node.key_length = k;
    node.fill = fill;
    std::vector<std::pair<std::string, uint32_t>> model;
    for (size_t i = 0; i < n; ++i) {
      std::string key = RandomKey(rng, k);
      if (fill != ' ') std::replace(key.begin(), key.end(), ' ', static_cast<char>(fill));
      if (i % 3 == 2) key = model.back().first;  // equal keys
      model.emplace_back(key, static_cast<uint32_t>(100 + i));
    }
    std::sort(model.begin(), model.end());
    for (const auto& [key, rec] : model) {
      LeafInsert(&node, node.count(), key, rec);
      if (LeafUsed(node) > kLeafSpace) {
        LeafErase(&node, node.count() - 1);
        break;
      }
    }
    return node;
  };
  // Stores the node's page as the cache does, changes it with `change`,
  // and patches: true when the patch applied (then it must match).
  auto check = [](CdxNode* node, const std::function<void(CdxNode*)>& change,
                  const std::string& what) {
    uint8_t old[kPageSize], patched[kPageSize], whole[kPageSize];
    EncodeNode(*node, old);
    node->Encoded();
    change(node);
    if (LeafUsed(*node) > kLeafSpace) return false;
    std::memset(patched, 0xAB, kPageSize);
    if (!PatchLeaf(*node, old, patched)) return false;
    EncodeNode(*node, whole);
    EXPECT_EQ(std::memcmp(patched, whole, kPageSize), 0) << what;
    return true;
  };
  for (const Case& c : cases) {
    CdxNode node = make(c.key_length, c.fill, c.entries);
    const size_t n = node.count();
    const size_t at = c.at < 0 ? (c.insert ? n : n - 1) : static_cast<size_t>(c.at);
    std::string key(static_cast<size_t>(c.key_length), static_cast<char>(c.fill));
    if (c.key) {
      key.replace(0, std::min(key.size(), std::strlen(c.key)), c.key,
                  std::min(key.size(), std::strlen(c.key)));
    } else if (n > 0) {
      key = node.KeyString(std::min(at, n - 1));
    }
    const uint32_t rec = c.rec ? c.rec : node.max_rec + 1;
    const bool applied = check(
        &node,
        [&](CdxNode* m) {
          if (c.insert) {
            LeafInsert(m, at, key, rec);
          } else {
            LeafErase(m, at);
          }
        },
        c.what);
    EXPECT_EQ(applied, c.patched) << c.what;
  }
  // Two changes, or a change then a split or a recount, are not patched.
  const std::vector<std::pair<const char*, std::function<void(CdxNode*)>>> declined = {
      {"two inserts",
       [](CdxNode* m) {
         LeafInsert(m, 1, m->KeyString(1), m->max_rec + 1);
         LeafInsert(m, 1, m->KeyString(1), m->max_rec + 1);
       }},
      {"an insert, then a split",
       [](CdxNode* m) {
         LeafInsert(m, 1, m->KeyString(1), m->max_rec + 1);
         const std::string prefix = m->prefix, mids = m->mids;
         m->TakeKeys(prefix, mids, m->stride, 0, 3);
         m->recs.resize(3);
         LeafRecompute(m);
       }},
      {"an erase, then a recount", [](CdxNode* m) { LeafErase(m, 2), LeafRecompute(m); }},
      {"the front erased at once", [](CdxNode* m) { LeafEraseFront(m, 2); }},
      {"a key set in place", [](CdxNode* m) { m->SetKey(0, m->KeyString(0)); }},
  };
  for (const auto& [what, change] : declined) {
    CdxNode node = make(16, ' ', 10);
    EXPECT_FALSE(check(&node, change, what)) << what;
  }
  // Nor is a node decoded from a page: its page is not known to be its
  // encoding.
  {
    CdxNode node = make(16, ' ', 10);
    uint8_t page[kPageSize];
    EncodeNode(node, page);
    CdxNode decoded;
    ASSERT_TRUE(DecodeNode(page, 4096, 16, ' ', &decoded).ok());
    LeafErase(&decoded, 3);
    uint8_t out[kPageSize];
    EXPECT_FALSE(PatchLeaf(decoded, page, out));
  }
  // A sweep: random leaves of random key lengths filled close to full,
  // records near a bit width, each changed again and again by one insert
  // or erase anywhere, every page patched from the one before.
  size_t patched = 0, tried = 0;
  for (int round = 0; round < 300; ++round) {
    const int k = std::vector<int>{4, 10, 33, 100, 200}[rng() % 5];
    CdxNode node = make(k, round % 7 == 0 ? 0 : ' ', rng() % 30);
    std::vector<uint32_t> recs_near = {255, 256, 4095, 4096, 65535, 65536, 1u << 24};
    for (int step = 0; step < 40; ++step) {
      const size_t n = node.count();
      const bool insert = n == 0 || rng() % 3 != 0;
      const size_t at = insert ? rng() % (n + 1) : rng() % n;
      std::string key;
      if (insert && n > 0 && rng() % 3 == 0) {
        key = node.KeyString(std::min(at, n - 1));
      } else {
        key = RandomKey(rng, k);
        if (node.fill != ' ')
          std::replace(key.begin(), key.end(), ' ', static_cast<char>(node.fill));
      }
      const uint32_t rec = rng() % 4 == 0 ? recs_near[rng() % recs_near.size()] : rng() % 200;
      ++tried;
      uint8_t old[kPageSize], out[kPageSize], whole[kPageSize];
      EncodeNode(node, old);
      node.Encoded();
      if (insert) {
        LeafInsert(&node, at, key, rec);
      } else {
        LeafErase(&node, at);
      }
      if (LeafUsed(node) > kLeafSpace) {
        LeafErase(&node, at);
        continue;
      }
      if (!PatchLeaf(node, old, out)) continue;
      ++patched;
      EncodeNode(node, whole);
      ASSERT_EQ(std::memcmp(out, whole, kPageSize), 0) << round << " " << step;
    }
  }
  // Most changes keep the entry layout, and so are patched.
  EXPECT_GT(patched * 2, tried);
}

// Through the cache and a real file: leaves changed between writes by one
// insert or erase (patched where their pages lie), by several, or split,
// always leave in the file the page their whole encoding gives.
TEST(CdxNodeTest, StoredLeavesAreTheirWholeEncoding) {
  TempFolder dir;
  std::unique_ptr<PageFile> file;
  ASSERT_TRUE(PageFile::Open(platform::Env::Default(), dir.File("t.cdx"), false, true, &file).ok());
  NodeCache cache(file.get(), size_t{1} << 22);
  const int k = 30;
  std::mt19937 rng(9);
  std::vector<CdxNode*> leaves;
  for (int i = 0; i < 6; ++i) leaves.push_back(cache.New(k, ' ', true));
  for (int round = 0; round < 200; ++round) {
    for (CdxNode* leaf : leaves) {
      const int changes = round % 5 == 0 ? 3 : 1;
      for (int c = 0; c < changes; ++c) {
        const size_t n = leaf->count();
        if (n > 0 && (rng() % 3 == 0 || LeafUsed(*leaf) > kLeafSpace - 60)) {
          LeafErase(leaf, rng() % n);
        } else {
          const size_t at = rng() % (n + 1);
          std::string key =
              n > 0 && rng() % 3 == 0 ? leaf->KeyString(std::min(at, n - 1)) : RandomKey(rng, k);
          if (at > 0 && leaf->KeyString(at - 1) > key) key = leaf->KeyString(at - 1);
          if (at < n && leaf->KeyString(at) < key) key = leaf->KeyString(at);
          LeafInsert(leaf, at, key, rng() % 4 == 0 ? (1u << (rng() % 24)) : rng() % 300);
        }
      }
      if (round % 37 == 36 && leaf->count() > 4) {
        // Half of it taken as by a split.
        const std::string prefix = leaf->prefix, mids = leaf->mids;
        const size_t half = leaf->count() / 2;
        leaf->TakeKeys(prefix, mids, leaf->stride, 0, half);
        leaf->recs.resize(half);
        LeafRecompute(leaf);
      }
      cache.MarkDirty(leaf);
    }
    ASSERT_TRUE(cache.WriteDirty().ok());
    for (CdxNode* leaf : leaves) {
      uint8_t stored[kPageSize], whole[kPageSize];
      ASSERT_TRUE(file->Read(leaf->page, stored, kPageSize).ok());
      EncodeNode(*leaf, whole);
      ASSERT_EQ(std::memcmp(stored, whole, kPageSize), 0) << round << " " << leaf->page;
    }
  }
}

// The leaf map names the first leaf whose largest entry is not below the
// target (the last leaf when all are), for whole keys with records and for
// prefixes, across its blocks; a search from a finger gives the same,
// wherever the finger was left (targets in order, as a merge has them, or
// any place at all).
TEST(LeafDirectoryTest, FindsTheFirstLeafNotBelowTheTarget) {
  const int k = 40;
  std::mt19937 rng(11);
  std::set<std::pair<std::string, uint32_t>> sorted;
  while (sorted.size() < 700) {
    sorted.emplace(RandomKey(rng, k, false), static_cast<uint32_t>(rng() % 5));
  }
  std::vector<std::pair<std::string, uint32_t>> maxes(sorted.begin(), sorted.end());
  LeafDirectory map(k, ' ');
  for (size_t i = 0; i < maxes.size(); ++i) {
    map.Add(maxes[i].first, maxes[i].second, static_cast<uint32_t>(1024 + i * 512));
  }
  ASSERT_EQ(map.size(), maxes.size());
  for (int probe = 0; probe < 3000; ++probe) {
    std::string key;
    uint32_t rec = static_cast<uint32_t>(rng() % 6);
    if (probe % 3 == 0) {
      key = maxes[rng() % maxes.size()].first;
    } else {
      key = RandomKey(rng, k, false);
    }
    if (probe % 4 == 0) key.resize(rng() % (key.size() + 1));
    const bool partial = key.size() < static_cast<size_t>(k);
    size_t want = maxes.size() - 1;
    for (size_t i = 0; i < maxes.size(); ++i) {
      const auto& [mk, mr] = maxes[i];
      bool below =
          partial ? mk.compare(0, key.size(), key) < 0 : (mk < key || (mk == key && mr < rec));
      if (!below) {
        want = i;
        break;
      }
    }
    ASSERT_EQ(map.Find(key, rec), 1024 + want * 512) << "'" << key << "' " << rec;
    size_t finger = rng() % (maxes.size() / 8);
    ASSERT_EQ(map.Find(key, rec, &finger), 1024 + want * 512) << "'" << key << "' " << rec;
  }
  std::vector<std::pair<std::string, uint32_t>> targets;
  for (int i = 0; i < 2000; ++i) {
    targets.emplace_back(RandomKey(rng, k, false), static_cast<uint32_t>(rng() % 6));
  }
  std::sort(targets.begin(), targets.end());
  size_t finger = SIZE_MAX;
  for (const auto& [key, rec] : targets) {
    auto it = std::lower_bound(maxes.begin(), maxes.end(), std::make_pair(key, rec));
    const size_t want =
        it == maxes.end() ? maxes.size() - 1 : static_cast<size_t>(it - maxes.begin());
    ASSERT_EQ(map.Find(key, rec, &finger), 1024 + want * 512) << "'" << key << "' " << rec;
  }
}

// The map's slice levels give the answer whole keys give, for keys that
// share long parts, differ only in their last bytes or in bytes above 0x7f,
// repeat with other records, or are shorter than a slice; for targets that
// differ from stored keys in a part a whole run shares, and for prefixes
// of every length. A map whose levels are not built yet, or went stale
// with a later Add, answers the same.
TEST(LeafDirectoryTest, SliceLevelsFindWhatWholeKeysFind) {
  struct Case {
    const char* name;
    int key_length;
    std::function<std::string(std::mt19937&)> make;
  } cases[] = {
      {"fields padded like a results row", 240,
       [](std::mt19937& rng) { return RandomKey(rng, 240, true); }},
      {"a long shared part, then the last bytes", 240,
       [](std::mt19937& rng) {
         std::string key(236, 'x');
         for (int i = 0; i < 4; ++i) key.push_back("ab\x80\xff"[rng() % 4]);
         return key;
       }},
      {"few keys, many records each", 64,
       [](std::mt19937& rng) {
         std::string key(40, 'k');
         key += std::to_string(rng() % 3);
         key.resize(64, ' ');
         return key;
       }},
      {"keys shorter than a slice", 5,
       [](std::mt19937& rng) {
         std::string key;
         for (int i = 0; i < 5; ++i) key.push_back("\x00a\x7f\x80\xff"[rng() % 5]);
         return key;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t k = static_cast<size_t>(c.key_length);
    std::mt19937 rng(23);
    std::set<std::pair<std::string, uint32_t>> sorted;
    for (int i = 0; i < 20000 && sorted.size() < 3000; ++i) {
      sorted.emplace(c.make(rng), static_cast<uint32_t>(rng() % 50));
    }
    std::vector<std::pair<std::string, uint32_t>> maxes(sorted.begin(), sorted.end());
    LeafDirectory plain(c.key_length, ' ');
    LeafDirectory levels(c.key_length, ' ');
    for (size_t i = 0; i < maxes.size(); ++i) {
      const uint32_t page = static_cast<uint32_t>(1024 + i * 512);
      plain.Add(maxes[i].first, maxes[i].second, page);
      levels.Add(maxes[i].first, maxes[i].second, page);
    }
    levels.Finish();
    EXPECT_GT(levels.MemoryBytes(), plain.MemoryBytes());
    for (int probe = 0; probe < 4000; ++probe) {
      std::string key = probe % 2 ? maxes[rng() % maxes.size()].first : c.make(rng);
      if (probe % 5 == 1) key[rng() % k] ^= static_cast<char>(1 + rng() % 255);
      if (probe % 3 == 0) key.resize(rng() % (k + 1));
      const uint32_t rec = static_cast<uint32_t>(rng() % 51);
      const bool partial = key.size() < k;
      auto below = [&](const std::pair<std::string, uint32_t>& m) {
        return partial ? m.first.compare(0, key.size(), key) < 0
                       : (m.first < key || (m.first == key && m.second < rec));
      };
      size_t want = static_cast<size_t>(std::partition_point(maxes.begin(), maxes.end(), below) -
                                        maxes.begin());
      if (want == maxes.size()) want = maxes.size() - 1;
      const uint32_t page = static_cast<uint32_t>(1024 + want * 512);
      ASSERT_EQ(levels.Find(key, rec), page) << probe;
      ASSERT_EQ(plain.Find(key, rec), page) << probe;
      size_t finger = rng() % (maxes.size() / 16 + 1);
      ASSERT_EQ(levels.Find(key, rec, &finger), page) << probe;
    }
    // A later Add leaves the levels unused until they are built again.
    std::string more(k, '\xff');
    levels.Add(more, UINT32_MAX, 7);
    EXPECT_EQ(levels.Find(more, UINT32_MAX), 7u);
    EXPECT_EQ(levels.Find(maxes[0].first, maxes[0].second), 1024u);
  }
}

// A batch of changes that splits, joins and empties leaves keeps the tag's
// leaf map as a reading of the tree would give it: no reading again, and
// every entry is found through the map after the batch.
TEST(CdxIndexTest, LeafMapFollowsTheBatchesChanges) {
  enum class Batch {
    kRandom,
    kSmallBatches,
    kRising,
    kFalling,
    kEraseMost,
    kEraseRun,
    kKeyChanges
  };
  struct Case {
    const char* name;
    bool padded;
    Batch batch;
  } cases[] = {
      {"random inserts split leaves", false, Batch::kRandom},
      {"small batches of random inserts, each merged", false, Batch::kSmallBatches},
      {"inserts above every key grow the last leaf", false, Batch::kRising},
      {"inserts below every key", true, Batch::kFalling},
      {"erasing most joins thin leaves", false, Batch::kEraseMost},
      {"erasing a run empties whole leaves", true, Batch::kEraseRun},
      {"key changes move entries between leaves", true, Batch::kKeyChanges},
  };
  const int kKeyLength = 240;
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string path = dir.File("m.cdx");
    ASSERT_TRUE(
        CdxIndex::Write(path, {Source("M", kKeyLength)}, [](size_t, std::vector<IndexEntry>*) {
          return Status::Ok();
        }).ok());
    std::unique_ptr<CdxIndex> index;
    ASSERT_TRUE(CdxIndex::Open(path, false, size_t{8} << 20, &index).ok());
    index->AttachTags({' '});
    CdxTag* tag = index->tag(0);
    std::mt19937 rng(5);
    std::set<std::pair<std::string, uint32_t>> model;
    std::map<uint32_t, std::string> key_of;
    uint32_t next_rec = 1;
    auto insert = [&](const std::string& key) {
      const uint32_t rec = next_rec++;
      ASSERT_TRUE(tag->Insert(key, rec).ok()) << c.name;
      model.emplace(key, rec);
      key_of[rec] = key;
    };
    auto erase = [&](uint32_t rec) {
      const std::string key = key_of.at(rec);
      ASSERT_TRUE(tag->Erase(key, rec).ok()) << c.name;
      model.erase({key, rec});
      key_of.erase(rec);
    };
    auto middle = [&](int from, int i) {
      std::string key = "m" + std::to_string(from + i * 7919 % 10007);
      key.resize(static_cast<size_t>(kKeyLength) / 2, ' ');
      key += RandomKey(rng, kKeyLength / 2, c.padded);
      return key;
    };
    for (int i = 0; i < 3000; ++i) insert(middle(10000, i));
    // Seeks read the map once the tree is deep enough.
    std::vector<std::pair<std::string, uint32_t>> stored(model.begin(), model.end());
    for (int i = 0; i < 64; ++i) {
      IndexEntry got;
      bool found = false;
      ASSERT_TRUE(
          tag->Seek(stored[i * 37].first, stored[i * 37].second, &got, &found, nullptr).ok());
    }
    int depth = 0;
    ASSERT_TRUE(tag->Depth(&depth).ok());
    ASSERT_GE(depth, 3) << c.name;
    ASSERT_GT(tag->directory_size(), 0u) << c.name;
    const uint64_t builds = tag->directory_builds();
    const size_t leaves_before = tag->directory_size();
    switch (c.batch) {
      case Batch::kRandom:
        for (int i = 0; i < 2000; ++i) insert(middle(10000, 3000 + i));
        break;
      case Batch::kSmallBatches:
        // As a harvest stores its pages: a few entries all over the tree,
        // merged before the next few come.
        for (int i = 0; i < 2000; ++i) {
          insert(middle(10000, 3000 + i));
          if (i % 50 == 49) {
            ASSERT_TRUE(tag->MergePending().ok()) << c.name;
          }
        }
        break;
      case Batch::kRising:
        for (int i = 0; i < 2000; ++i) insert(("z" + middle(20000, i)).substr(0, kKeyLength));
        break;
      case Batch::kFalling:
        for (int i = 0; i < 2000; ++i) insert(("a" + middle(90000 - i, 0)).substr(0, kKeyLength));
        break;
      case Batch::kEraseMost:
        for (int i = 0; i < 2600; ++i) {
          auto it = key_of.begin();
          std::advance(it, static_cast<long>(rng() % key_of.size()));
          erase(it->first);
        }
        break;
      case Batch::kEraseRun: {
        // A third of the keys in the middle, in key order, then inserts
        // that reach the leaves around the gap.
        auto from = std::next(model.begin(), static_cast<long>(model.size() / 3));
        std::vector<uint32_t> run;
        for (auto it = from; run.size() < model.size() / 3; ++it) run.push_back(it->second);
        for (uint32_t rec : run) erase(rec);
        for (int i = 0; i < 300; ++i) insert(middle(10000, 5000 + i));
        break;
      }
      case Batch::kKeyChanges:
        for (int i = 0; i < 1500; ++i) {
          auto it = key_of.begin();
          std::advance(it, static_cast<long>(rng() % key_of.size()));
          const std::string key = it->second;
          const uint32_t rec = it->first;
          erase(rec);
          const std::string moved = middle(10000, 4000 + i);
          ASSERT_TRUE(tag->Insert(moved, rec).ok());
          model.emplace(moved, rec);
          key_of[rec] = moved;
        }
        break;
    }
    ASSERT_TRUE(tag->MergePending().ok()) << c.name;
    ASSERT_TRUE(index->Trim().ok());
    EXPECT_NE(tag->directory_size(), leaves_before) << c.name;
    ExpectSameAs(tag, model, c.name);
    for (const auto& [key, rec] : model) {
      IndexEntry got;
      bool found = false;
      ASSERT_TRUE(tag->Seek(key, rec, &got, &found, nullptr).ok()) << c.name;
      ASSERT_TRUE(found && got.key == key && got.rec == rec) << c.name << " record " << rec;
    }
    EXPECT_EQ(tag->directory_builds(), builds) << c.name;
    EXPECT_GT(tag->directory_size(), 0u) << c.name;
  }
}

// A map changed an entry at a time, as a tag's changes change it, holds
// what a model holds in order, names the pages the model names and finds
// what the model's lower bound gives, with its slice levels kept through
// the changes or built again; a change it cannot follow changes nothing.
TEST(LeafDirectoryTest, ChangesKeepItLikeAModel) {
  struct Case {
    const char* name;
    int key_length;
    bool padded;
  } cases[] = {{"long keys", 240, false}, {"padded keys", 240, true}, {"short keys", 12, false}};
  for (const Case& c : cases) {
    const size_t k = static_cast<size_t>(c.key_length);
    std::mt19937 rng(3);
    using Key = std::pair<std::string, uint32_t>;
    std::map<Key, uint32_t> model;
    uint32_t next_page = 1024;
    auto fresh_key = [&] {
      for (;;) {
        Key key{RandomKey(rng, c.key_length, c.padded), static_cast<uint32_t>(rng() % 50)};
        if (!model.count(key)) return key;
      }
    };
    auto any = [&] {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      return it;
    };
    LeafDirectory map(c.key_length, ' ');
    for (int i = 0; i < 300; ++i) model.emplace(fresh_key(), next_page += 512);
    for (const auto& [key, page] : model) map.Add(key.first, key.second, page);
    map.Finish();
    auto expect_like_model = [&](const std::string& where) {
      std::vector<LeafDirectory::Entry> got;
      map.Entries(&got);
      ASSERT_EQ(got.size(), model.size()) << where;
      ASSERT_EQ(map.size(), model.size()) << where;
      size_t i = 0;
      for (const auto& [key, page] : model) {
        ASSERT_EQ(got[i].key, key.first) << where << " entry " << i;
        ASSERT_EQ(got[i].rec, key.second) << where << " entry " << i;
        ASSERT_EQ(got[i].page, page) << where << " entry " << i;
        ASSERT_TRUE(map.Names(page)) << where;
        ++i;
      }
      if (model.empty()) return;
      // Every entry finds its own page, and one just above it the next;
      // in order, from where the one before was found too.
      size_t finger = 0;
      for (auto it = model.begin(); it != model.end(); ++it) {
        ASSERT_EQ(map.Find(it->first.first, it->first.second), it->second)
            << where << " record " << it->first.second;
        if (rng() % 4 == 0) finger = rng() % (model.size() / 8 + 1);
        ASSERT_EQ(map.Find(it->first.first, it->first.second, &finger), it->second)
            << where << " record " << it->first.second << " from the one before";
        auto next = std::next(it);
        const uint32_t above = next == model.end() ? it->second : next->second;
        if (it->first.second + 1 != 0 &&
            (next == model.end() || next->first != Key{it->first.first, it->first.second + 1})) {
          ASSERT_EQ(map.Find(it->first.first, it->first.second + 1), above)
              << where << " above record " << it->first.second;
        }
      }
      for (int probe = 0; probe < 200; ++probe) {
        Key target = probe % 2 ? any()->first : fresh_key();
        if (probe % 3 == 0) target.second += static_cast<uint32_t>(rng() % 3) - 1;
        if (probe % 5 == 0) target.first.resize(rng() % k);
        const size_t n = target.first.size();
        auto it = n < k ? std::find_if(model.begin(), model.end(),
                                       [&](const auto& e) {
                                         return e.first.first.compare(0, n, target.first) >= 0;
                                       })
                        : model.lower_bound(target);
        const uint32_t want = it == model.end() ? std::prev(it)->second : it->second;
        ASSERT_EQ(map.Find(target.first, target.second), want) << where << " probe " << probe;
      }
    };
    for (int step = 0; step < 6000; ++step) {
      const std::string where = std::string(c.name) + ", step " + std::to_string(step);
      const int r = static_cast<int>(rng() % 11);
      if (r < 5 || model.size() < 2) {
        const Key key = fresh_key();
        next_page += 512;
        ASSERT_TRUE(map.Insert(key.first, key.second, next_page)) << where;
        model.emplace(key, next_page);
        // The same entry again, or a page already named, is refused.
        EXPECT_FALSE(map.Insert(key.first, key.second, next_page + 512)) << where;
        EXPECT_FALSE(map.Insert(fresh_key().first, 999, next_page)) << where;
      } else if (r < 8) {
        auto it = any();
        EXPECT_FALSE(map.Erase(it->first.first, it->first.second, it->second + 512)) << where;
        ASSERT_TRUE(map.Erase(it->first.first, it->first.second, it->second)) << where;
        EXPECT_FALSE(map.Names(it->second)) << where;
        model.erase(it);
      } else if (step % 3 == 0) {
        // A leaf splits: its entry names the new leaf, and the leaf comes
        // before it under its new largest entry, mostly a little below.
        auto it = any();
        Key first = it->first;
        const size_t end = first.first.find_last_not_of(' ') + 1;
        switch (rng() % 3) {
          case 0:
            first.second -= 1 + static_cast<uint32_t>(rng() % 3);
            break;
          case 1:
            if (end > 0) first.first[end - 1] = static_cast<char>(first.first[end - 1] - 1);
            break;
          default:
            first = fresh_key();
        }
        if (model.count(first)) continue;
        const uint32_t page = it->second;
        next_page += 512;
        ASSERT_TRUE(map.Split(it->first.first, it->first.second, page, first.first, first.second,
                              next_page))
            << where;
        it->second = next_page;
        model.emplace(first, page);
      } else if (step % 3 == 1) {
        auto it = any();
        next_page += 512;
        ASSERT_TRUE(map.SetPage(it->first.first, it->first.second, it->second, next_page)) << where;
        it->second = next_page;
      } else {
        // A leaf's largest entry changes: mostly a little (another record,
        // a byte more or changed near the end), which keeps its place, or
        // to anywhere.
        auto it = any();
        Key to = it->first;
        const size_t end = to.first.find_last_not_of(' ') + 1;
        switch (rng() % 4) {
          case 0:
            to.second += 1 + static_cast<uint32_t>(rng() % 3);
            break;
          case 1:
            if (end < k) to.first[end] = static_cast<char>('a' + rng() % 4);
            break;
          case 2:
            if (end > 0) to.first[end - 1] = static_cast<char>('a' + rng() % 4);
            break;
          default:
            to = fresh_key();
        }
        if (model.count(to)) continue;
        const uint32_t page = it->second;
        ASSERT_TRUE(map.Rekey(it->first.first, it->first.second, to.first, to.second, page))
            << where;
        model.erase(it);
        model.emplace(to, page);
      }
      // Levels kept through the change search as levels built anew do.
      if (step % 20 == 0) expect_like_model(where);
      if (!map.levels_current()) {
        map.Finish();
        if (step % 20 == 0) expect_like_model(where + ", levels built");
      }
    }
    // Down to nothing and up again.
    while (!model.empty()) {
      auto it = any();
      ASSERT_TRUE(map.Erase(it->first.first, it->first.second, it->second)) << c.name;
      model.erase(it);
    }
    EXPECT_TRUE(map.empty()) << c.name;
    for (int i = 0; i < 100; ++i) {
      const Key key = fresh_key();
      ASSERT_TRUE(map.Insert(key.first, key.second, next_page += 512)) << c.name;
      model.emplace(key, next_page);
    }
    expect_like_model(std::string(c.name) + ", refilled");
  }
}

// The tree keeps steps and seeks right: a walk forward and back through the
// hint-driven steps gives the model's order.
TEST(CdxIndexTest, StepsAndSeeks) {
  TempFolder dir;
  std::string path = dir.File("s.cdx");
  std::vector<IndexEntry> sorted;
  for (uint32_t i = 1; i <= 3000; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%08u", (i * 7919u) % 10007u);
    sorted.push_back(IndexEntry{key, i});
  }
  std::sort(sorted.begin(), sorted.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return CompareEntry(a.key, a.rec, b.key, b.rec) < 0;
  });
  ASSERT_TRUE(CdxIndex::Write(path, {Source("N", 8)}, [&](size_t, std::vector<IndexEntry>* out) {
                *out = sorted;
                return Status::Ok();
              }).ok());
  std::unique_ptr<CdxIndex> index;
  ASSERT_TRUE(CdxIndex::Open(path, true, 1 << 20, &index).ok());
  index->AttachTags({' '});
  CdxTag* tag = index->tag(0);
  std::vector<std::string> problems;
  tag->CheckStructure(&problems);
  ASSERT_TRUE(problems.empty()) << problems.front();
  IndexEntry e;
  bool found = false;
  IndexHint hint;
  ASSERT_TRUE(tag->Seek("", 0, &e, &found, &hint).ok());
  for (size_t i = 0; i < sorted.size(); ++i) {
    ASSERT_TRUE(found);
    ASSERT_EQ(e.rec, sorted[i].rec);
    IndexEntry next;
    ASSERT_TRUE(tag->Step(e, true, &next, &found, &hint).ok());
    e = next;
  }
  EXPECT_FALSE(found);
  ASSERT_TRUE(tag->Last(&e, &found, &hint).ok());
  for (size_t i = sorted.size(); i-- > 0;) {
    ASSERT_TRUE(found);
    ASSERT_EQ(e.rec, sorted[i].rec);
    IndexEntry prev;
    ASSERT_TRUE(tag->Step(e, false, &prev, &found, nullptr).ok());
    e = prev;
  }
  EXPECT_FALSE(found);
  // A partial key lands on the first entry that begins with it or follows it.
  ASSERT_TRUE(tag->Seek("00005", 0, &e, &found, nullptr).ok());
  ASSERT_TRUE(found);
  auto it = std::find_if(sorted.begin(), sorted.end(),
                         [](const IndexEntry& x) { return x.key.compare(0, 5, "00005") >= 0; });
  EXPECT_EQ(e.rec, it->rec);
  ASSERT_TRUE(tag->Seek("99", 0, &e, &found, nullptr).ok());
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace vabix::xbase
