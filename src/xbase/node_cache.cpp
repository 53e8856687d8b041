#include "xbase/node_cache.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/guarded_memory.h"

namespace vabix::xbase {
namespace {

// Copies a page (to a 16-byte aligned place) with stores that do not
// read the lines they replace; StreamFence orders them before what
// follows.
void StreamPage(const uint8_t* from, uint8_t* to) {
#if defined(__SSE2__)
  if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
    for (size_t i = 0; i < kPageSize; i += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    return;
  }
#endif
  std::memcpy(to, from, kPageSize);
}

void StreamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// False when the bytes at `from` are gone from the file.
bool CopyMapped(uint8_t* to, const uint8_t* from, size_t len) {
  return platform::CopyGuarded(to, from, len);
}

}  // namespace

bool PageFile::RunGuarded(const uint8_t* page, void (*run)(const uint8_t*, const void*),
                          const void* fn) {
  struct Call {
    const uint8_t* page;
    void (*run)(const uint8_t*, const void*);
    const void* fn;
  } call{page, run, fn};
  return platform::RunGuarded(
      [](void* arg) {
        const Call* c = static_cast<const Call*>(arg);
        c->run(c->page, c->fn);
      },
      &call);
}

Status PageFile::Open(platform::Env* env, const std::string& path, bool read_only, bool create,
                      std::unique_ptr<PageFile>* out) {
  using platform::OpenMode;
  std::unique_ptr<platform::File> file;
  Status s = env->Open(
      path, create ? OpenMode::kReplace : (read_only ? OpenMode::kRead : OpenMode::kReadWrite),
      &file);
  if (s.IsNotFound()) return Status::NotFound(path + ": no such index");
  if (!s.ok()) return s;
  std::unique_ptr<PageFile> f(new PageFile);
  f->path_ = path;
  f->read_only_ = read_only;
  uint64_t size = 0;
  s = file->Size(&size);
  if (!s.ok()) return s;
  f->size_.store(size, std::memory_order_relaxed);
  f->written_ = size;
  // A large window over the file, so that it can grow without remapping.
  // Writable, changed nodes are encoded straight into their pages and
  // other changes stored there: a batch changes thousands of pages. Where
  // the file cannot be mapped so, the file's own writes go through a
  // mapping where they can (File::MapWrites), and reads fall back to pread
  // where it cannot be mapped at all.
  if (!read_only) f->mapping_ = file->Map(size_t{1} << 36, true);
  if (f->mapping_) {
    f->store_ = f->mapping_->data();
  } else {
    if (!read_only) file->MapWrites();
    f->mapping_ = file->Map(size_t{1} << 36, false);
  }
  if (f->mapping_) {
    f->map_ = f->mapping_->data();
    f->map_size_ = f->mapping_->size();
  }
  f->file_ = std::move(file);
  *out = std::move(f);
  return Status::Ok();
}

PageFile::~PageFile() = default;

Status PageFile::Read(uint32_t offset, uint8_t* buf, size_t len) const {
  if (offset % kPageSize != 0 || offset + len > size()) {
    return Status::Corruption(path_ + ": page " + std::to_string(offset) + " is outside the file");
  }
  if (map_ && offset + len <= written_ && offset + len <= map_size_) {
    if (CopyMapped(buf, map_ + offset, len)) return Status::Ok();
    return Status::Corruption(path_ + ": page " + std::to_string(offset) +
                              " is gone (the file was shortened)");
  }
  size_t got = 0;
  Status s = file_->Read(offset, buf, len, &got);
  if (!s.ok()) return s;
  // An allocated page not written yet reads as zeros.
  std::fill(buf + got, buf + len, 0);
  return Status::Ok();
}

const uint8_t* PageFile::Peek(uint32_t offset) const {
  if (!map_ || offset % kPageSize != 0 || uint64_t{offset} + kPageSize > written_) return nullptr;
  thread_local uint8_t peek[kPageSize];
  return CopyMapped(peek, map_ + offset, kPageSize) ? peek : nullptr;
}

bool PageFile::EncodeInPlace(const CdxNode& node) {
  if (!store_ || node.page % kPageSize != 0 || uint64_t{node.page} + kPageSize > written_ ||
      uint64_t{node.page} + kPageSize > map_size_) {
    return false;
  }
  // Encoded here, then streamed into the page: stores straight into the
  // mapping would first read every line of it from memory. A leaf changed
  // by one insert or erase since it was stored here is made from the page
  // it has (read in the guarded run too), which costs what the change
  // moves rather than a whole encoding.
  alignas(16) uint8_t image[kPageSize];
  const bool patch = node.leaf && node.image_page == node.page &&
                     (node.edit == CdxNode::Edit::kInsert || node.edit == CdxNode::Edit::kErase);
  if (!patch) EncodeNode(node, image);
  struct Store {
    const CdxNode* node;
    uint8_t* from;
    uint8_t* to;
    bool patch;
  } store{&node, image, store_ + node.page, patch};
  stored_.store(true, std::memory_order_relaxed);
  const bool done = platform::RunGuarded(
      [](void* arg) {
        const Store* st = static_cast<const Store*>(arg);
        if (st->patch && !PatchLeaf(*st->node, st->to, st->from)) EncodeNode(*st->node, st->from);
        StreamPage(st->from, st->to);
      },
      &store);
  // A store cut short leaves the page what neither encoding says.
  if (done) {
    node.Encoded();
  } else {
    node.Changed();
  }
  return done;
}

void PageFile::EndStores() { StreamFence(); }

Status PageFile::Write(uint32_t offset, const uint8_t* buf, size_t len) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  // Inside the file, a store (here or in the file's own mapping); a store
  // that meets a page the file no longer has is written instead, which
  // reports what the system says.
  if (uint64_t{offset} + len <= written_) stored_.store(true, std::memory_order_relaxed);
  if (store_ && uint64_t{offset} + len <= written_ && uint64_t{offset} + len <= map_size_ &&
      platform::CopyGuarded(store_ + offset, buf, len)) {
    return Status::Ok();
  }
  Status s = file_->Write(offset, std::string_view(reinterpret_cast<const char*>(buf), len));
  if (!s.ok()) return s;
  if (offset + len > size()) size_.store(offset + len, std::memory_order_relaxed);
  if (offset + len > written_) written_ = offset + len;
  return Status::Ok();
}

uint32_t PageFile::Allocate(uint32_t pages) {
  uint64_t at = (size() + kPageSize - 1) / kPageSize * kPageSize;
  size_.store(at + static_cast<uint64_t>(pages) * kPageSize, std::memory_order_relaxed);
  return static_cast<uint32_t>(at);
}

Status PageFile::Sync() {
  if (read_only_) return Status::Ok();
  return file_->Sync();
}

Status PageFile::CheckLength() {
  if (!stored_.exchange(false, std::memory_order_relaxed)) return Status::Ok();
  uint64_t now = 0;
  Status s = file_->Size(&now);
  if (!s.ok()) return s;
  if (now >= written_) return Status::Ok();
  return Status::Corruption(
      path_ + " was shortened by another program while it was written: it holds " +
      std::to_string(now) + " bytes, its pages need " + std::to_string(written_));
}

Status PageFile::ReadWord(uint32_t offset, uint32_t* value) const {
  uint8_t b[4];
  if (!(map_ && uint64_t{offset} + 4 <= written_ && uint64_t{offset} + 4 <= map_size_ &&
        CopyMapped(b, map_ + offset, 4))) {
    Status s = file_->ReadExactly(offset, b, 4);
    if (!s.ok()) return s;
  }
  *value = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  return Status::Ok();
}

Status PageFile::WriteWord(uint32_t offset, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Write(offset, b, sizeof b);
}

Status PageFile::SameFile(platform::Env* env, bool* same) const {
  platform::FileIdentity here, there;
  Status s = file_->Identity(&here);
  if (!s.ok()) return s;
  s = env->IdentityOf(path_, &there);
  if (s.IsNotFound()) {
    *same = false;
    return Status::Ok();
  }
  if (!s.ok()) return s;
  *same = here == there;
  return Status::Ok();
}

// What a lane keeps to itself until the lanes close; on lines of its own,
// as its lists grow on every change.
struct alignas(64) NodeCache::Lane {
  uint32_t stamp = 0;
  Status conflict;
  std::vector<CdxNode*> added;  // nodes it brought into the cache
  std::vector<CdxNode*> touched;
  std::vector<uint32_t> dirty_pages;
  std::vector<std::unique_ptr<CdxNode>> freed;
  std::vector<uint32_t> freed_pages;
  // Changes of bytes_ and extra_ (wrapping, as the sums they are added to).
  size_t bytes = 0;
  size_t extra = 0;
};

namespace {

// The lane this thread works for, if any.
thread_local void* current_lane = nullptr;

}  // namespace

NodeCache::NodeCache(PageFile* file, size_t bound_bytes)
    : file_(file), bound_(bound_bytes), chunks_(new std::atomic<Chunk*>[kChunks]()) {}

NodeCache::~NodeCache() { DropChunks(); }

void NodeCache::DropChunks() {
  for (size_t c = 0; c < kChunks; ++c) {
    Chunk* chunk = chunks_[c].exchange(nullptr, std::memory_order_relaxed);
    if (!chunk) continue;
    for (auto& slot : chunk->nodes) delete slot.load(std::memory_order_relaxed);
    delete chunk;
  }
}

NodeCache::Chunk* NodeCache::ChunkAt(uint32_t offset) {
  const size_t c = offset / kPageSize >> kChunkBits;
  Chunk* chunk = chunks_[c].load(std::memory_order_relaxed);
  if (chunk) return chunk;
  chunk = new Chunk();
  chunks_[c].store(chunk, std::memory_order_release);
  return chunk;
}

void NodeCache::RemoveFromRing(CdxNode* node) {
  size_t at = node->ring_at;
  CdxNode* last = ring_.back();
  ring_[at] = last;
  ring_.pop_back();
  if (at < ring_.size()) last->ring_at = at;
  node->ring_at = kOffRing;
}

std::unique_ptr<CdxNode> NodeCache::Fresh(int key_length, bool leaf, size_t* taken) {
  *taken = 0;
  if (spare_.empty()) return std::make_unique<CdxNode>();
  size_t pick = spare_.size() - 1;
  for (size_t i = spare_.size(); i-- > 0;) {
    if (spare_[i]->key_length == key_length && spare_[i]->leaf == leaf) {
      pick = i;
      break;
    }
  }
  std::unique_ptr<CdxNode> node = std::move(spare_[pick]);
  spare_[pick] = std::move(spare_.back());
  spare_.pop_back();
  *taken = node->charged;
  spare_bytes_ -= node->charged;
  return node;
}

void NodeCache::Retire(std::unique_ptr<CdxNode> node) {
  // At most 16, and at most a sixteenth of the bound.
  const size_t kSpares = 16;
  if (spare_.size() >= kSpares) return;
  int key_length = node->key_length;
  bool leaf = node->leaf;
  node->Reset();
  node->key_length = key_length;
  node->leaf = leaf;
  node->charged = node->MemoryBytes();
  if (spare_bytes_ + node->charged > bound_ / 16) return;
  bytes_ += node->charged;
  spare_bytes_ += node->charged;
  spare_.push_back(std::move(node));
}

CdxNode* NodeCache::Insert(std::unique_ptr<CdxNode> node) {
  node->lane = 0;
  node->ring_at = ring_.size();
  ring_.push_back(node.get());
  node->referenced = true;
  node->charged = node->MemoryBytes();
  bytes_ += node->charged;
  CdxNode* raw = node.get();
  std::atomic<CdxNode*>& slot = SlotOf(ChunkAt(raw->page), raw->page);
  // A page that held a node already (only a damaged index gives a read
  // page to New: see TakeFreePage) keeps the old one until the next trim,
  // for whoever still holds it.
  if (CdxNode* old = slot.exchange(node.release(), std::memory_order_release)) {
    bytes_ -= old->charged;
    old->freed = true;
    RemoveFromRing(old);
    freed_.emplace_back(old);
  }
  touched_.push_back(raw);
  return raw;
}

Status NodeCache::Get(uint32_t offset, int key_length, uint8_t fill, CdxNode** out) {
  if (lanes_open_) return LaneGet(offset, key_length, fill, out);
  if (CdxNode* cached = Use(offset)) {
    // Only a damaged index lets two tags of different key lengths share a
    // page; handing one the other's node would read past its keys.
    if (cached->key_length != key_length) {
      return Status::Corruption("index page shared by tags of different key lengths");
    }
    *out = cached;
    return Status::Ok();
  }
  uint8_t page[kPageSize];
  Status s = file_->Read(offset, page, kPageSize);
  if (!s.ok()) return s;
  bool leaf = (page[0] & 2) != 0;
  size_t taken;
  std::unique_ptr<CdxNode> node = Fresh(key_length, leaf, &taken);
  bytes_ -= taken;
  s = DecodeNode(page, offset, key_length, fill, node.get());
  if (!s.ok()) return s;
  *out = Insert(std::move(node));
  return Status::Ok();
}

uint32_t NodeCache::TakeFreePage() {
  while (!free_pages_.empty()) {
    const uint32_t offset = free_pages_.back();
    free_pages_.pop_back();
    // A page that holds a node again (a damaged tree that still names it
    // was read there) is not given to another: that would take the node
    // from under its reader.
    if (!SlotOf(ChunkAt(offset), offset).load(std::memory_order_acquire)) return offset;
  }
  return 0;
}

void NodeCache::ResetNew(CdxNode* node, uint32_t offset, int key_length, uint8_t fill, bool leaf) {
  node->Reset();
  node->page = offset;
  node->key_length = key_length;
  node->fill = fill;
  node->leaf = leaf;
  node->dirty = true;
  node->verified = true;
}

CdxNode* NodeCache::New(int key_length, uint8_t fill, bool leaf) {
  if (lanes_open_) return LaneNew(key_length, fill, leaf);
  uint32_t offset = TakeFreePage();
  if (offset == 0) offset = file_->Allocate(1);
  size_t taken;
  std::unique_ptr<CdxNode> node = Fresh(key_length, leaf, &taken);
  bytes_ -= taken;
  ResetNew(node.get(), offset, key_length, fill, leaf);
  dirty_pages_.push_back(offset);
  return Insert(std::move(node));
}

void NodeCache::Free(CdxNode* node) {
  if (lanes_open_) return LaneFree(node);
  uint32_t offset = node->page;
  if (Peek(offset) != node) return;
  bytes_ -= node->charged;
  node->freed = true;
  RemoveFromRing(node);
  // Kept until the next trim: the caller may still hold the pointer.
  freed_.emplace_back(SlotOf(ChunkAt(offset), offset).exchange(nullptr));
  free_pages_.push_back(offset);
}

void NodeCache::ChargeExtra(size_t before, size_t now) {
  if (lanes_open_) {
    Lane* lane = CurrentLane();
    lane->extra = lane->extra + now - before;
    return;
  }
  extra_ = extra_ + now - before;
}

size_t NodeCache::extra_bytes() const {
  // A lane sees the others' charges as they were when the lanes opened:
  // what it decides from them does not depend on how the threads ran.
  if (lanes_open_) return extra_ + CurrentLane()->extra;
  return extra_;
}

NodeCache::Lane* NodeCache::CurrentLane() const { return static_cast<Lane*>(current_lane); }

void NodeCache::OpenLanes(size_t n) {
  lanes_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    lanes_[i].stamp = static_cast<uint32_t>(i) + 1;
    lanes_[i].conflict = Status::Ok();
  }
  lanes_open_ = true;
}

void NodeCache::EnterLane(size_t i) { current_lane = &lanes_[i]; }

Status NodeCache::LeaveLane() {
  Lane* lane = CurrentLane();
  current_lane = nullptr;
  return lane->conflict;
}

void NodeCache::CloseLanes() {
  lanes_open_ = false;
  for (Lane& lane : lanes_) {
    // Nodes freed first (those of the ring leave it), then the ones the
    // lane read or made join it, in the order it met them.
    for (auto& node : lane.freed) {
      if (node->ring_at != kOffRing) RemoveFromRing(node.get());
      freed_.push_back(std::move(node));
    }
    for (CdxNode* node : lane.added) {
      if (node->freed) continue;
      node->ring_at = ring_.size();
      ring_.push_back(node);
    }
    free_pages_.insert(free_pages_.end(), lane.freed_pages.begin(), lane.freed_pages.end());
    touched_.insert(touched_.end(), lane.touched.begin(), lane.touched.end());
    dirty_pages_.insert(dirty_pages_.end(), lane.dirty_pages.begin(), lane.dirty_pages.end());
    bytes_ += lane.bytes;
    extra_ += lane.extra;
    lane.added.clear();
    lane.touched.clear();
    lane.dirty_pages.clear();
    lane.freed.clear();
    lane.freed_pages.clear();
    lane.bytes = lane.extra = 0;
  }
}

bool NodeCache::Claim(Lane* lane, CdxNode* node) {
  // A node no lane reached yet goes to this one, and stays its own while
  // it is cached (the lanes of a file are its tags, whose trees share no
  // node): the next openings find it theirs with a plain load. The lane
  // that holds a node is the only one to read or change it (beyond this
  // stamp) while lanes are open, so nothing else about it needs ordering.
  std::atomic_ref<uint32_t> claim(node->lane);
  uint32_t seen = claim.load(std::memory_order_relaxed);
  if (seen == lane->stamp) return true;
  if (seen == 0 && claim.compare_exchange_strong(seen, lane->stamp, std::memory_order_relaxed)) {
    return true;
  }
  Conflict(lane, node->page);
  return false;
}

void NodeCache::Conflict(Lane* lane, uint32_t offset) {
  if (lane->conflict.ok()) {
    lane->conflict =
        Status::Corruption("index page " + std::to_string(offset) + " is reached from two tags");
  }
}

CdxNode* NodeCache::LanePeek(uint32_t offset) {
  const Chunk* chunk = chunks_[offset / kPageSize >> kChunkBits].load(std::memory_order_acquire);
  if (!chunk) return nullptr;
  CdxNode* node = SlotOf(chunk, offset).load(std::memory_order_acquire);
  return node && Claim(CurrentLane(), node) ? node : nullptr;
}

bool NodeCache::LanePublish(Lane* lane, std::unique_ptr<CdxNode>* node) {
  CdxNode* raw = node->get();
  raw->lane = lane->stamp;
  raw->ring_at = kOffRing;
  raw->referenced = true;
  raw->charged = raw->MemoryBytes();
  Chunk* chunk = chunks_[raw->page / kPageSize >> kChunkBits].load(std::memory_order_acquire);
  if (!chunk) {
    std::lock_guard<std::mutex> hold(lane_mu_);
    chunk = ChunkAt(raw->page);
  }
  CdxNode* none = nullptr;
  if (!SlotOf(chunk, raw->page)
           .compare_exchange_strong(none, raw, std::memory_order_release,
                                    std::memory_order_relaxed)) {
    return false;
  }
  node->release();
  lane->bytes += raw->charged;
  lane->added.push_back(raw);
  lane->touched.push_back(raw);
  return true;
}

Status NodeCache::LaneGet(uint32_t offset, int key_length, uint8_t fill, CdxNode** out) {
  Lane* lane = CurrentLane();
  const Chunk* chunk = chunks_[offset / kPageSize >> kChunkBits].load(std::memory_order_acquire);
  if (CdxNode* cached = chunk ? SlotOf(chunk, offset).load(std::memory_order_acquire) : nullptr) {
    if (!Claim(lane, cached)) return lane->conflict;
    if (cached->key_length != key_length) {
      return Status::Corruption("index page shared by tags of different key lengths");
    }
    cached->referenced = true;
    *out = cached;
    return Status::Ok();
  }
  // Read and decoded with no lock: the spare nodes (which would need one)
  // are left to the nodes made.
  uint8_t page[kPageSize];
  Status s = file_->Read(offset, page, kPageSize);
  if (!s.ok()) return s;
  auto node = std::make_unique<CdxNode>();
  s = DecodeNode(page, offset, key_length, fill, node.get());
  if (!s.ok()) return s;
  CdxNode* raw = node.get();
  if (!LanePublish(lane, &node)) {
    // Another lane put a node there meanwhile.
    Conflict(lane, offset);
    return lane->conflict;
  }
  *out = raw;
  return Status::Ok();
}

CdxNode* NodeCache::LaneNew(int key_length, uint8_t fill, bool leaf) {
  Lane* lane = CurrentLane();
  std::unique_ptr<CdxNode> node;
  {
    std::lock_guard<std::mutex> hold(lane_mu_);
    size_t taken;
    node = Fresh(key_length, leaf, &taken);
    lane->bytes -= taken;
  }
  for (;;) {
    uint32_t offset;
    {
      std::lock_guard<std::mutex> hold(lane_mu_);
      offset = TakeFreePage();
      if (offset == 0) offset = file_->Allocate(1);
    }
    ResetNew(node.get(), offset, key_length, fill, leaf);
    CdxNode* raw = node.get();
    // A page at the file's end is new to every lane, unless a damaged tree
    // named it before it was made: then it goes to nobody.
    if (LanePublish(lane, &node)) {
      lane->dirty_pages.push_back(offset);
      return raw;
    }
  }
}

void NodeCache::LaneFree(CdxNode* node) {
  Lane* lane = CurrentLane();
  const uint32_t offset = node->page;
  if (LanePeek(offset) != node) return;
  lane->bytes -= node->charged;
  node->freed = true;
  Chunk* chunk = chunks_[offset / kPageSize >> kChunkBits].load(std::memory_order_relaxed);
  lane->freed.emplace_back(SlotOf(chunk, offset).exchange(nullptr, std::memory_order_relaxed));
  lane->freed_pages.push_back(offset);
}

void NodeCache::StoreInPlace(size_t i) {
  Lane* lane = &lanes_[i];
  if (!lane->conflict.ok()) return;
  std::vector<uint32_t>& pages = lane->dirty_pages;
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // The lane's own pages (it marked them): their nodes are its to read.
  auto node_at = [this](uint32_t page) {
    const Chunk* chunk = chunks_[page / kPageSize >> kChunkBits].load(std::memory_order_relaxed);
    return SlotOf(chunk, page).load(std::memory_order_relaxed);
  };
  constexpr size_t kAhead = 4;
  size_t kept = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i + kAhead < pages.size()) __builtin_prefetch(node_at(pages[i + kAhead]));
    CdxNode* node = node_at(pages[i]);
    if (node && node->dirty && file_->EncodeInPlace(*node)) {
      node->dirty = false;
      continue;
    }
    pages[kept++] = pages[i];
  }
  pages.resize(kept);
  file_->EndStores();
}

void NodeCache::LaneMarkDirty(CdxNode* node) {
  Lane* lane = CurrentLane();
  if (!node->dirty) lane->dirty_pages.push_back(node->page);
  node->dirty = true;
  lane->touched.push_back(node);
}

Status NodeCache::WriteNode(const CdxNode& node) {
  if (file_->EncodeInPlace(node)) {
    file_->EndStores();
    return Status::Ok();
  }
  uint8_t page[kPageSize];
  EncodeNode(node, page);
  node.Changed();
  return file_->Write(node.page, page, kPageSize);
}

namespace {

// Asks for a node's buffers ahead of its encoding: a batch's changed nodes
// lie all over the heap, and the encoding would otherwise wait for each
// of their buffers in turn.
void Prefetch(const CdxNode* node) {
  __builtin_prefetch(node->recs.data());
  __builtin_prefetch(node->mids.data());
  __builtin_prefetch(node->prefix.data());
  if (node->leaf) {
    __builtin_prefetch(node->dup.data());
    __builtin_prefetch(node->trail.data());
  } else {
    __builtin_prefetch(node->children.data());
  }
}

}  // namespace

Status NodeCache::WriteDirty() {
  // In page order, so that the file grows without holes where it can.
  std::sort(dirty_pages_.begin(), dirty_pages_.end());
  dirty_pages_.erase(std::unique(dirty_pages_.begin(), dirty_pages_.end()), dirty_pages_.end());
  // Nodes are asked for a few ahead of their use, and their buffers a few
  // ahead of their encoding.
  constexpr size_t kAhead = 8;
  std::vector<CdxNode*>& dirty = writing_;
  dirty.clear();
  for (size_t i = 0; i < dirty_pages_.size(); ++i) {
    if (i + kAhead < dirty_pages_.size()) {
      if (const CdxNode* ahead = Peek(dirty_pages_[i + kAhead])) {
        const char* at = reinterpret_cast<const char*>(ahead);
        for (size_t line = 0; line < sizeof(CdxNode); line += 64) __builtin_prefetch(at + line);
      }
    }
    CdxNode* n = Peek(dirty_pages_[i]);
    if (n != nullptr && n->dirty) dirty.push_back(n);
  }
  // Nodes are encoded where their pages lie in the file where they can
  // be; the rest (new pages at the end) go out in writes of adjacent pages.
  const size_t kRunPages = 64;
  for (size_t k = 0; k < std::min(kAhead / 2, dirty.size()); ++k) Prefetch(dirty[k]);
  for (size_t i = 0; i < dirty.size();) {
    if (i + kAhead / 2 < dirty.size()) Prefetch(dirty[i + kAhead / 2]);
    if (file_->EncodeInPlace(*dirty[i])) {
      dirty[i++]->dirty = false;
      continue;
    }
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kRunPages &&
           dirty[j]->page == dirty[j - 1]->page + kPageSize) {
      ++j;
    }
    run_.resize((j - i) * kPageSize);
    for (size_t k = i; k < j; ++k) {
      if (k > i && k + kAhead / 2 < dirty.size()) Prefetch(dirty[k + kAhead / 2]);
      EncodeNode(*dirty[k], run_.data() + (k - i) * kPageSize);
      dirty[k]->Changed();
    }
    Status s = file_->Write(dirty[i]->page, run_.data(), run_.size());
    if (!s.ok()) {
      file_->EndStores();
      return s;
    }
    for (size_t k = i; k < j; ++k) dirty[k]->dirty = false;
    i = j;
  }
  file_->EndStores();
  dirty_pages_.clear();
  dirty.clear();
  // Freed pages keep their old bytes; no reader reaches them.
  return Status::Ok();
}

Status NodeCache::Trim() {
  // Re-charge the nodes changed since the last trim (they may have grown),
  // then evict where the clock's hand finds nodes not used since its last
  // pass.
  for (CdxNode* node : touched_) {
    if (node->freed) continue;
    size_t now = node->MemoryBytes();
    bytes_ += now - node->charged;
    node->charged = now;
  }
  touched_.clear();
  for (auto& node : freed_) Retire(std::move(node));
  freed_.clear();
  // Two turns of the hand that evict nothing: what is left must stay.
  size_t kept = 0;
  while (bytes_ + extra_ > bound_ && !ring_.empty() && kept < 2 * ring_.size()) {
    if (hand_ >= ring_.size()) hand_ = 0;
    CdxNode* node = ring_[hand_];
    if (node->referenced || (node->dirty && !evict_dirty_)) {
      node->referenced = false;
      ++hand_;
      ++kept;
      continue;
    }
    kept = 0;
    if (node->dirty) {
      Status s = WriteNode(*node);
      if (!s.ok()) return s;
    }
    bytes_ -= node->charged;
    RemoveFromRing(node);
    Retire(std::unique_ptr<CdxNode>(SlotOf(ChunkAt(node->page), node->page).exchange(nullptr)));
  }
  return Status::Ok();
}

void NodeCache::Clear() {
  DropChunks();
  dirty_pages_.clear();
  ring_.clear();
  hand_ = 0;
  free_pages_.clear();
  touched_.clear();
  freed_.clear();
  spare_.clear();
  spare_bytes_ = 0;
  bytes_ = 0;
}

}  // namespace vabix::xbase
