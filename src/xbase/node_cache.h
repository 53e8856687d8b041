#pragma once

// The pages of one .CDX file and a cache of its decoded nodes, bounded in
// memory. Changed nodes stay in the cache (dirty) until WriteDirty or until
// Trim evicts them. Node pointers handed out stay valid until the next Trim,
// which callers run only between operations.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "xbase/cdx_node.h"

namespace vabix::xbase {

class PageFile {
 public:
  // Opens (or with `create`, creates empty) the file; read-only when asked.
  static Status Open(const std::string& path, bool read_only, bool create,
                     std::unique_ptr<PageFile>* out);
  ~PageFile();
  const std::string& path() const { return path_; }
  bool read_only() const { return read_only_; }
  uint64_t size() const { return size_; }
  // REQUIRES: offset is a multiple of kPageSize.
  Status Read(uint32_t offset, uint8_t* buf, size_t len) const;
  Status Write(uint32_t offset, const uint8_t* buf, size_t len);
  // Offset of `pages` new pages at the end of the file (not written yet).
  uint32_t Allocate(uint32_t pages);
  Status Sync();

 private:
  PageFile() = default;
  std::string path_;
  int fd_ = -1;
  bool read_only_ = true;
  uint64_t size_ = 0;  // including allocated pages not yet written
};

class NodeCache {
 public:
  NodeCache(PageFile* file, size_t bound_bytes) : file_(file), bound_(bound_bytes) {}
  ~NodeCache();

  // The node at `offset`, read and decoded when not cached.
  Status Get(uint32_t offset, int key_length, uint8_t fill, CdxNode** out);
  // A new empty dirty node on a free page (reused or appended).
  CdxNode* New(int key_length, uint8_t fill, bool leaf);
  // Drops the node; its page is reused for a later New.
  void Free(CdxNode* node);
  void MarkDirty(CdxNode* node) { node->dirty = true; }

  Status WriteDirty();
  // Evicts least recently used nodes (writing dirty ones) until within bound.
  Status Trim();
  // Forgets every node without writing (after the file was replaced).
  void Clear();
  size_t bytes() const { return bytes_; }
  size_t bound() const { return bound_; }
  PageFile* file() const { return file_; }

 private:
  struct Slot {
    std::unique_ptr<CdxNode> node;
    std::list<uint32_t>::iterator lru;
  };
  CdxNode* Insert(std::unique_ptr<CdxNode> node);
  Status WriteNode(const CdxNode& node);
  void Touch(Slot& slot);

  PageFile* file_;
  size_t bound_;
  size_t bytes_ = 0;
  std::unordered_map<uint32_t, Slot> slots_;
  std::list<uint32_t> lru_;  // front: most recent
  std::vector<uint32_t> free_pages_;
  std::vector<CdxNode*> touched_;
  std::vector<std::unique_ptr<CdxNode>> freed_;
};

}  // namespace vabix::xbase
