#include "xbase/node_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vabix::xbase {

Status PageFile::Open(const std::string& path, bool read_only, bool create,
                      std::unique_ptr<PageFile>* out) {
  int flags = read_only ? O_RDONLY : O_RDWR;
  if (create) flags |= O_CREAT | O_TRUNC;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return Status::NotFound(path + ": no such index");
    return Status::FromErrno("open " + path, errno);
  }
  std::unique_ptr<PageFile> f(new PageFile);
  f->path_ = path;
  f->fd_ = fd;
  f->read_only_ = read_only;
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromErrno("stat " + path, errno);
  f->size_ = static_cast<uint64_t>(st.st_size);
  *out = std::move(f);
  return Status::Ok();
}

PageFile::~PageFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status PageFile::Read(uint32_t offset, uint8_t* buf, size_t len) const {
  if (offset % kPageSize != 0 || offset + len > size_) {
    return Status::Corruption(path_ + ": page " + std::to_string(offset) + " is outside the file");
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd_, buf + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("read " + path_, errno);
    }
    if (n == 0) {
      // An allocated page not written yet reads as zeros.
      std::fill(buf + done, buf + len, 0);
      break;
    }
    done += static_cast<size_t>(n);
  }
  return Status::Ok();
}

Status PageFile::Write(uint32_t offset, const uint8_t* buf, size_t len) {
  if (read_only_) return Status::NotSupported(path_ + " is open read-only");
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pwrite(fd_, buf + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::FromErrno("write " + path_, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (offset + len > size_) size_ = offset + len;
  return Status::Ok();
}

uint32_t PageFile::Allocate(uint32_t pages) {
  uint64_t at = (size_ + kPageSize - 1) / kPageSize * kPageSize;
  size_ = at + static_cast<uint64_t>(pages) * kPageSize;
  return static_cast<uint32_t>(at);
}

Status PageFile::Sync() {
  if (read_only_) return Status::Ok();
  if (::fdatasync(fd_) != 0) return Status::FromErrno("sync " + path_, errno);
  return Status::Ok();
}

NodeCache::~NodeCache() = default;

void NodeCache::Touch(Slot& slot) {
  if (slot.lru != lru_.begin()) lru_.splice(lru_.begin(), lru_, slot.lru);
}

CdxNode* NodeCache::Insert(std::unique_ptr<CdxNode> node) {
  uint32_t offset = node->page;
  lru_.push_front(offset);
  Slot& slot = slots_[offset];
  slot.lru = lru_.begin();
  node->charged = node->MemoryBytes();
  bytes_ += node->charged;
  slot.node = std::move(node);
  touched_.push_back(slot.node.get());
  return slot.node.get();
}

Status NodeCache::Get(uint32_t offset, int key_length, uint8_t fill, CdxNode** out) {
  auto it = slots_.find(offset);
  if (it != slots_.end()) {
    Touch(it->second);
    touched_.push_back(it->second.node.get());
    *out = it->second.node.get();
    return Status::Ok();
  }
  uint8_t page[kPageSize];
  Status s = file_->Read(offset, page, kPageSize);
  if (!s.ok()) return s;
  auto node = std::make_unique<CdxNode>();
  s = DecodeNode(page, offset, key_length, fill, node.get());
  if (!s.ok()) return s;
  *out = Insert(std::move(node));
  return Status::Ok();
}

CdxNode* NodeCache::New(int key_length, uint8_t fill, bool leaf) {
  uint32_t offset;
  if (!free_pages_.empty()) {
    offset = free_pages_.back();
    free_pages_.pop_back();
  } else {
    offset = file_->Allocate(1);
  }
  auto node = std::make_unique<CdxNode>();
  node->page = offset;
  node->key_length = key_length;
  node->fill = fill;
  node->leaf = leaf;
  node->dirty = true;
  return Insert(std::move(node));
}

void NodeCache::Free(CdxNode* node) {
  uint32_t offset = node->page;
  auto it = slots_.find(offset);
  if (it == slots_.end()) return;
  bytes_ -= node->charged;
  node->freed = true;
  lru_.erase(it->second.lru);
  // Kept until the next trim: the caller may still hold the pointer.
  freed_.push_back(std::move(it->second.node));
  slots_.erase(it);
  free_pages_.push_back(offset);
}

Status NodeCache::WriteNode(const CdxNode& node) {
  uint8_t page[kPageSize];
  EncodeNode(node, page);
  return file_->Write(node.page, page, kPageSize);
}

Status NodeCache::WriteDirty() {
  // In page order, so that the file grows without holes where it can.
  std::vector<CdxNode*> dirty;
  for (auto& [offset, slot] : slots_) {
    if (slot.node->dirty) dirty.push_back(slot.node.get());
  }
  std::sort(dirty.begin(), dirty.end(),
            [](const CdxNode* a, const CdxNode* b) { return a->page < b->page; });
  for (CdxNode* n : dirty) {
    Status s = WriteNode(*n);
    if (!s.ok()) return s;
    n->dirty = false;
  }
  // Freed pages keep their old bytes; no reader reaches them.
  return Status::Ok();
}

Status NodeCache::Trim() {
  // Re-charge the nodes used since the last trim (they may have grown),
  // then evict from the back.
  for (CdxNode* node : touched_) {
    if (node->freed) continue;
    size_t now = node->MemoryBytes();
    bytes_ += now - node->charged;
    node->charged = now;
  }
  touched_.clear();
  freed_.clear();
  while (bytes_ > bound_ && !lru_.empty()) {
    uint32_t offset = lru_.back();
    auto it = slots_.find(offset);
    if (it->second.node->dirty) {
      Status s = WriteNode(*it->second.node);
      if (!s.ok()) return s;
    }
    bytes_ -= it->second.node->charged;
    lru_.pop_back();
    slots_.erase(it);
  }
  return Status::Ok();
}

void NodeCache::Clear() {
  slots_.clear();
  lru_.clear();
  free_pages_.clear();
  touched_.clear();
  freed_.clear();
  bytes_ = 0;
}

}  // namespace vabix::xbase
