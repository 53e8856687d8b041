#include "xbase/cdx_index.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace vabix::xbase {
namespace {

inline constexpr uint8_t kFileHeaderOptions = 0xE0;
inline constexpr int kTagNameLength = 10;

// Builds one level of nodes from `items` and writes it; returns the
// entries for the level above. Each node is written once its right
// neighbour's page is known.
class LevelWriter {
 public:
  LevelWriter(PageFile* file, int key_length, uint8_t fill, bool leaf) : file_(file), leaf_(leaf) {
    cur_.key_length = prev_.key_length = key_length;
    cur_.fill = prev_.fill = fill;
    cur_.leaf = prev_.leaf = leaf;
  }

  Status Add(std::string_view key, uint32_t rec, uint32_t child) {
    if (leaf_) {
      LeafInsert(&cur_, cur_.count(), key, rec);
      if (LeafUsed(cur_) <= kLeafSpace) return Status::Ok();
      LeafErase(&cur_, cur_.count() - 1);
    } else {
      if (cur_.count() < InteriorCapacity(cur_.key_length)) {
        InteriorInsert(&cur_, cur_.count(), key, rec, child);
        return Status::Ok();
      }
    }
    Status s = Finish();
    if (!s.ok()) return s;
    if (leaf_) {
      LeafInsert(&cur_, 0, key, rec);
    } else {
      InteriorInsert(&cur_, 0, key, rec, child);
    }
    return Status::Ok();
  }

  // Ends the level; returns the page of its only node when it has one node.
  Status End(std::vector<IndexEntry>* up_keys, std::vector<uint32_t>* up_pages) {
    if (cur_.count() > 0 || nodes_ == 0) {
      Status s = Finish();
      if (!s.ok()) return s;
    }
    prev_.right = kNoPage;
    prev_.root = nodes_ == 1;
    Status s = WritePrev();
    if (!s.ok()) return s;
    *up_keys = std::move(up_keys_);
    *up_pages = std::move(up_pages_);
    return Status::Ok();
  }

 private:
  Status Finish() {
    cur_.page = file_->Allocate(1);
    if (have_prev_) {
      prev_.right = cur_.page;
      cur_.left = prev_.page;
      Status s = WritePrev();
      if (!s.ok()) return s;
    } else {
      cur_.left = kNoPage;
    }
    if (cur_.count() > 0) {
      up_keys_.push_back(IndexEntry{cur_.KeyString(cur_.count() - 1), cur_.recs.back()});
    } else {
      up_keys_.push_back(IndexEntry{std::string(static_cast<size_t>(cur_.key_length), '\0'), 0});
    }
    up_pages_.push_back(cur_.page);
    ++nodes_;
    std::swap(prev_, cur_);
    have_prev_ = true;
    cur_.ClearKeys();
    cur_.recs.clear();
    cur_.children.clear();
    LeafRecompute(&cur_);
    return Status::Ok();
  }
  Status WritePrev() {
    uint8_t page[kPageSize];
    EncodeNode(prev_, page);
    return file_->Write(prev_.page, page, kPageSize);
  }

  PageFile* file_;
  bool leaf_;
  CdxNode cur_, prev_;
  bool have_prev_ = false;
  size_t nodes_ = 0;
  std::vector<IndexEntry> up_keys_;
  std::vector<uint32_t> up_pages_;
};

Status WriteTree(PageFile* file, int key_length, uint8_t fill,
                 const std::vector<IndexEntry>& entries, uint32_t* root) {
  LevelWriter leaves(file, key_length, fill, true);
  for (const IndexEntry& e : entries) {
    Status s = leaves.Add(e.key, e.rec, 0);
    if (!s.ok()) return s;
  }
  std::vector<IndexEntry> keys;
  std::vector<uint32_t> pages;
  Status s = leaves.End(&keys, &pages);
  if (!s.ok()) return s;
  while (pages.size() > 1) {
    LevelWriter level(file, key_length, fill, false);
    for (size_t i = 0; i < pages.size(); ++i) {
      s = level.Add(keys[i].key, keys[i].rec, pages[i]);
      if (!s.ok()) return s;
    }
    std::vector<IndexEntry> up_keys;
    std::vector<uint32_t> up_pages;
    s = level.End(&up_keys, &up_pages);
    if (!s.ok()) return s;
    keys = std::move(up_keys);
    pages = std::move(up_pages);
  }
  *root = pages[0];
  return Status::Ok();
}

}  // namespace

CdxIndex::CdxIndex() = default;
CdxIndex::~CdxIndex() = default;

namespace {

// The tags a compound index names: the file header checked, then the tag
// directory walked. Each tag's name and where its header lies (checked to
// be within the file).
// A salvage (`whole_pages` false) also reads a file cut in a page.
Status ReadDirectory(const std::string& path, PageFile* file, NodeCache* cache, bool whole_pages,
                     std::vector<std::pair<std::string, uint32_t>>* tags) {
  uint64_t size = file->size();
  if (size < 1536 || (whole_pages && size % kPageSize != 0)) {
    return Status::Corruption(path + ": index file length " + std::to_string(size) +
                              " is not a whole number of pages");
  }
  uint8_t block[1024];
  Status s = file->Read(0, block, sizeof block);
  if (!s.ok()) return s;
  uint32_t dir_root =
      block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<uint32_t>(block[3]) << 24);
  int dir_key = block[12] | (block[13] << 8);
  if (dir_key != kTagNameLength || dir_root % kPageSize != 0 || dir_root < 1024 ||
      dir_root + kPageSize > size || (block[14] & 0x60) != 0x60) {
    return Status::Corruption(path + ": not a compound index (bad file header)");
  }
  TagHeader dir_header;
  dir_header.root = dir_root;
  dir_header.key_length = kTagNameLength;
  CdxTag directory(cache, dir_header, ' ');
  std::vector<IndexEntry> dir;
  s = directory.Walk(&dir);
  if (!s.ok()) return s;
  if (dir.empty()) return Status::Corruption(path + ": the index has no tags");
  for (const IndexEntry& e : dir) {
    std::string name = e.key;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    if (name.empty()) return Status::Corruption(path + ": a tag without a name");
    uint32_t at = e.rec;
    if (at % kPageSize != 0 || at < 1024 || uint64_t{at} + 1024 > size) {
      return Status::Corruption(path + ": tag " + name + " points outside the file");
    }
    tags->emplace_back(std::move(name), at);
  }
  return Status::Ok();
}

}  // namespace

Status CdxIndex::Open(const std::string& path, bool read_only, size_t cache_bytes,
                      std::unique_ptr<CdxIndex>* out, platform::Env* env) {
  std::unique_ptr<CdxIndex> index(new CdxIndex);
  Status s = PageFile::Open(env, path, read_only, false, &index->file_);
  if (!s.ok()) return s;
  uint64_t size = index->file_->size();
  index->cache_ = std::make_unique<NodeCache>(index->file_.get(), cache_bytes);
  std::vector<std::pair<std::string, uint32_t>> tags;
  s = ReadDirectory(path, index->file_.get(), index->cache_.get(), true, &tags);
  if (!s.ok()) return s;
  uint8_t block[1024];
  for (const auto& [name, at] : tags) {
    s = index->file_->Read(at, block, sizeof block);
    if (!s.ok()) return s;
    TagHeader h;
    s = DecodeTagHeader(block, at, size, &h);
    if (!s.ok()) return Status::Corruption(path + ": tag " + name + ": " + s.message());
    // The root must decode too; a garbage file rarely gets this far.
    CdxNode* root;
    s = index->cache_->Get(h.root, h.key_length, ' ', &root);
    if (!s.ok()) return Status::Corruption(path + ": tag " + name + ": " + s.message());
    index->names_.push_back(name);
    index->headers_.push_back(h);
  }
  // The directory and root nodes were decoded with a guessed fill; forget them.
  index->cache_->Clear();
  *out = std::move(index);
  return Status::Ok();
}

void CdxIndex::ReadTagHeaders(const std::string& path, std::vector<std::string>* names,
                              std::vector<TagHeader>* headers, platform::Env* env) {
  std::unique_ptr<PageFile> file;
  if (!PageFile::Open(env, path, true, false, &file).ok()) return;
  NodeCache cache(file.get(), size_t{1} << 20);
  std::vector<std::pair<std::string, uint32_t>> tags;
  if (!ReadDirectory(path, file.get(), &cache, false, &tags).ok()) return;
  uint8_t block[1024];
  for (const auto& [name, at] : tags) {
    TagHeader h;
    if (!file->Read(at, block, sizeof block).ok() || !DecodeTagDescription(block, at, &h).ok()) {
      continue;
    }
    names->push_back(name);
    headers->push_back(h);
  }
}

void CdxIndex::AttachTags(const std::vector<uint8_t>& fills) {
  tags_.clear();
  for (size_t i = 0; i < headers_.size(); ++i) {
    tags_.push_back(std::make_unique<CdxTag>(cache_.get(), headers_[i], fills[i]));
    tags_.back()->set_merge_full([this, i] { return MergeFull(i); });
  }
}

namespace {

// Buffered entries, all tags together, below which the tags merge one
// after the other: waking the threads for fewer costs about what merging
// side by side saves (seven tags of 350 entries together, measured, break
// even).
constexpr size_t kSideBySideEntries = 512;

// The processors there are, asked once: the C library reads them from a
// file at every call, which a table sharing its index pays at every batch.
size_t Processors() {
  static const size_t processors = std::thread::hardware_concurrency();
  return processors;
}

}  // namespace

std::vector<size_t> CdxIndex::SideBySide() const {
  std::vector<size_t> order;
  const size_t threads = Processors();
  if (threads < 2) return order;
  size_t entries = 0;
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i]->has_pending()) {
      order.push_back(i);
      entries += tags_[i]->pending_count();
    }
  }
  if (order.size() < 2 || entries < kSideBySideEntries) return {};
  return order;
}

Status CdxIndex::MergeSideBySide(const std::vector<size_t>& order, bool store) {
  if (!pool_) {
    // A thread per tag (the caller's among them), as far as there are
    // processors; kept for the next merges.
    const size_t threads = std::min<size_t>(Processors(), tags_.size());
    pool_ = std::make_unique<TaskPool>(threads - 1);
  }
  std::vector<Status> results(tags_.size());
  cache_->OpenLanes(tags_.size());
  pool_->Run(order.size(), [&](size_t task) {
    const size_t i = order[task];
    cache_->EnterLane(i);
    Status s = tags_[i]->MergePending();
    // A page another tag reached too is damage, whatever the merge made of it.
    Status shared = cache_->LeaveLane();
    if (s.ok() && !shared.ok()) s = tags_[i]->Fail(shared);
    // The tag's thread stores what it changed while its caches still hold
    // the nodes. (When another tag's merge fails, as when the tags merge in
    // turn, the index is rebuilt from the table and these stores go with
    // the file they were made in.)
    if (s.ok() && store) cache_->StoreInPlace(i);
    results[i] = s;
  });
  cache_->CloseLanes();
  for (const Status& s : results) {
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status CdxIndex::MergeInTurn(const std::function<Status()>& after_each) {
  for (auto& t : tags_) {
    const bool merging = t->has_pending();
    Status s = t->MergePending();
    if (s.ok() && merging && after_each) s = after_each();
    // The nodes one tag's merge brought in leave room for the next tag's.
    if (s.ok() && merging) s = cache_->Trim();
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

Status CdxIndex::MergeFull(size_t full) {
  // The other tags' buffers have grown about as much (every record goes
  // into every tag): they merge beside it. Not trimmed here: the insert
  // may be one of a record's, in the middle of a change.
  const std::vector<size_t> order = SideBySide();
  if (order.empty()) return tags_[full]->MergePending();
  return MergeSideBySide(order, false);
}

Status CdxIndex::MergePending() {
  const std::vector<size_t> order = SideBySide();
  if (order.empty()) return MergeInTurn(nullptr);
  Status s = MergeSideBySide(order, false);
  if (!s.ok()) return s;
  return cache_->Trim();
}

Status CdxIndex::MergeAndWritePending(bool* write_failed) {
  *write_failed = false;
  const std::vector<size_t> order = SideBySide();
  if (order.empty()) {
    return MergeInTurn([&] {
      Status s = cache_->WriteDirty();
      *write_failed = !s.ok();
      return s;
    });
  }
  Status s = MergeSideBySide(order, true);
  if (!s.ok()) return s;
  s = cache_->WriteDirty();
  *write_failed = !s.ok();
  if (!s.ok()) return s;
  return cache_->Trim();
}

Status CdxIndex::Flush() {
  Status s = WriteChanges();
  if (!s.ok()) return s;
  return file_->Sync();
}

Status CdxIndex::WriteChanges() {
  Status s = MergePending();
  return s.ok() ? WriteNodes() : s;
}

Status CdxIndex::WriteNodes() {
  Status s = cache_->WriteDirty();
  if (!s.ok()) return s;
  for (auto& t : tags_) {
    if (t->header_dirty()) {
      s = t->WriteHeader();
      if (!s.ok()) return s;
    }
  }
  return file_->CheckLength();
}

Status CdxIndex::Write(const std::string& path, const std::vector<TagSource>& tags,
                       const std::function<Status(size_t, std::vector<IndexEntry>*)>& entries,
                       platform::Env* env) {
  std::unique_ptr<PageFile> file;
  Status s = PageFile::Open(env, path, false, true, &file);
  if (!s.ok()) return s;
  file->Allocate(2);                      // file header
  uint32_t dir_page = file->Allocate(1);  // directory leaf
  std::vector<TagHeader> headers;
  for (size_t t = 0; t < tags.size(); ++t) {
    TagHeader h = tags[t].header;
    h.offset = file->Allocate(2);
    std::vector<IndexEntry> list;
    s = entries(t, &list);
    if (!s.ok()) return s;
    s = WriteTree(file.get(), h.key_length, tags[t].fill, list, &h.root);
    if (!s.ok()) return s;
    uint8_t block[1024];
    EncodeTagHeader(h, block, false);
    s = file->Write(h.offset, block, sizeof block);
    if (!s.ok()) return s;
    headers.push_back(h);
  }
  // The directory: tag names in byte order, each pointing at its header.
  std::vector<IndexEntry> dir;
  for (size_t t = 0; t < tags.size(); ++t) {
    std::string name = tags[t].name;
    name.resize(kTagNameLength, ' ');
    dir.push_back(IndexEntry{name, headers[t].offset});
  }
  std::sort(dir.begin(), dir.end(), [](const IndexEntry& a, const IndexEntry& b) {
    return CompareEntry(a.key, a.rec, b.key, b.rec) < 0;
  });
  CdxNode leaf;
  leaf.page = dir_page;
  leaf.leaf = true;
  leaf.root = true;
  leaf.key_length = kTagNameLength;
  leaf.fill = ' ';
  for (const IndexEntry& e : dir) LeafInsert(&leaf, leaf.count(), e.key, e.rec);
  if (LeafUsed(leaf) > kLeafSpace) return Status::InvalidArgument("too many tags for one index");
  uint8_t page[kPageSize];
  EncodeNode(leaf, page);
  s = file->Write(dir_page, page, kPageSize);
  if (!s.ok()) return s;
  TagHeader fh;
  fh.root = dir_page;
  fh.key_length = kTagNameLength;
  fh.options = kFileHeaderOptions;
  uint8_t block[1024];
  EncodeTagHeader(fh, block, true);
  s = file->Write(0, block, sizeof block);
  if (!s.ok()) return s;
  return file->Sync();
}

}  // namespace vabix::xbase
