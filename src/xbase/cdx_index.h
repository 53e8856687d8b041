#pragma once

// A compound index file: the file header, the tag directory (itself a
// small compact tree of tag names) and one CdxTag per tag, sharing one node
// cache. Also writes a whole new file from sorted entries (create, reindex,
// pack, repair).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "xbase/cdx_tag.h"
#include "xbase/task_pool.h"

namespace vabix::xbase {

struct TagSource {
  std::string name;  // upper case
  TagHeader header;  // key_length, options, expressions (root and offset are filled in)
  uint8_t fill = ' ';
};

class CdxIndex {
 public:
  // Reads the file header, the directory and every tag header. Corruption
  // when any of them is impossible (a truncated or garbage file). The file
  // is reached through `env`, which must outlive the index.
  static Status Open(const std::string& path, bool read_only, size_t cache_bytes,
                     std::unique_ptr<CdxIndex>* out, platform::Env* env = platform::Env::Default());
  // Reads what it can of a damaged index: the name and header of every tag
  // whose header still decodes (its expressions and options; the root may
  // be bad). Nothing when the file header or the directory is unreadable.
  static void ReadTagHeaders(const std::string& path, std::vector<std::string>* names,
                             std::vector<TagHeader>* headers,
                             platform::Env* env = platform::Env::Default());
  // Writes a complete index at `path` (replacing it) and syncs it. `entries`
  // is called once per tag, in order, to give that tag's entries sorted by
  // (key, rec).
  static Status Write(const std::string& path, const std::vector<TagSource>& tags,
                      const std::function<Status(size_t, std::vector<IndexEntry>*)>& entries,
                      platform::Env* env = platform::Env::Default());

  ~CdxIndex();

  const std::string& path() const { return file_->path(); }
  size_t tag_count() const { return names_.size(); }
  const std::string& tag_name(size_t i) const { return names_[i]; }
  const TagHeader& tag_header(size_t i) const { return headers_[i]; }
  // Makes the tag objects once the fill byte of each tag is known.
  void AttachTags(const std::vector<uint8_t>& fills);
  CdxTag* tag(size_t i) { return tags_[i].get(); }

  // Merges every tag's buffered inserts into its tree (CdxTag::MergePending):
  // the one entry point that does it for the whole file. Flush runs it
  // first. Several tags with enough to merge merge at once, each on a
  // thread of its own (their trees are disjoint); a failure is then the
  // first failing tag's, in tag order, and the other tags' merges have
  // ended too.
  Status MergePending();
  // MergePending that also writes the changed nodes (a batch's end), while
  // they are still in the processor's caches: a tag's as soon as its merge
  // ends, by the thread that merged it (where the tags merge side by side,
  // the nodes on new pages are written after all merges end). A tag whose
  // merge fails writes nothing; the other tags' nodes may have been
  // written. `*write_failed` tells a failed write from damage met while
  // merging.
  Status MergeAndWritePending(bool* write_failed);
  // Writes changed nodes and tag headers and syncs the file.
  Status Flush();
  // Writes changed nodes and tag headers without syncing: what another copy
  // of the table reads next. Whatever a tag buffers must reach the nodes
  // before they are written here.
  Status WriteChanges();
  Status Sync() { return file_->Sync(); }

  // The change counter of the file header (offset 0x008, big-endian), which
  // other readers ignore. Every copy of the table that changes the index
  // makes it odd before its first write and raises it to the next even
  // number once the index is whole again, so a copy that saw an even
  // number knows whether its cached nodes still hold.
  Status ReadCounter(uint32_t* value) const { return file_->ReadWord(kCounterOffset, value); }
  Status WriteCounter(uint32_t value) { return file_->WriteWord(kCounterOffset, value); }
  // Whether the file at path() is still the one open here.
  Status SameFile(platform::Env* env, bool* same) const { return file_->SameFile(env, same); }
  static constexpr uint32_t kCounterOffset = 8;
  // The mark of the machine's start (a hash of Env::BootId) in reserved
  // bytes of the file header (0x024, two words), which other readers
  // ignore. A copy of the table writes it before it writes on an index the
  // table's flag no longer calls current: until the machine restarts, such
  // an index is whole in the OS cache whenever its counter is even; after
  // a restart the mark differs, and it may not be.
  Status ReadBootMark(uint64_t* mark) const {
    uint32_t high = 0, low = 0;
    Status s = file_->ReadWord(kBootMarkOffset, &high);
    if (s.ok()) s = file_->ReadWord(kBootMarkOffset + 4, &low);
    *mark = uint64_t{high} << 32 | low;
    return s;
  }
  Status WriteBootMark(uint64_t mark) {
    Status s = file_->WriteWord(kBootMarkOffset, static_cast<uint32_t>(mark >> 32));
    return s.ok() ? file_->WriteWord(kBootMarkOffset + 4, static_cast<uint32_t>(mark)) : s;
  }
  static constexpr uint32_t kBootMarkOffset = 0x24;
  // Where a copy sharing the table left appended records out of tags (see
  // table_sharing.cpp), in reserved bytes of the file header that other
  // readers ignore: at 0x02C the counter these words belong to, then one
  // word per tag in the order of tag(): 0 when the tag's tree names every
  // record, else one more than the records it names (the first ones).
  Status ReadLagCounter(uint32_t* value) const { return file_->ReadWord(kLagOffset, value); }
  Status WriteLagCounter(uint32_t value) { return file_->WriteWord(kLagOffset, value); }
  Status ReadTagLag(size_t tag, uint32_t* value) const {
    return file_->ReadWord(kLagOffset + 4 + 4 * static_cast<uint32_t>(tag), value);
  }
  Status WriteTagLag(size_t tag, uint32_t value) {
    return file_->WriteWord(kLagOffset + 4 + 4 * static_cast<uint32_t>(tag), value);
  }
  static constexpr uint32_t kLagOffset = 0x2C;
  // Writes changed nodes and tag headers, leaving buffered inserts where
  // they are (WriteChanges merges them first).
  Status WriteNodes();
  Status Trim() { return cache_->Trim(); }
  NodeCache* cache() { return cache_.get(); }

 private:
  CdxIndex();
  // The tags with entries to merge, when merging them side by side pays;
  // empty when they merge one after the other.
  std::vector<size_t> SideBySide() const;
  // Merges the tags named (SideBySide) at once; with `store`, each tag's
  // thread then stores its changed nodes where it can
  // (NodeCache::StoreInPlace).
  Status MergeSideBySide(const std::vector<size_t>& order, bool store);
  // What tag `full`'s insert runs when its buffer is full: its merge, and
  // the other tags' beside it when SideBySide says so.
  Status MergeFull(size_t full);
  // Merges the tags one after the other, `after_each` (when given) after
  // each tag's merge.
  Status MergeInTurn(const std::function<Status()>& after_each);
  std::unique_ptr<PageFile> file_;
  std::unique_ptr<NodeCache> cache_;
  std::vector<std::string> names_;
  std::vector<TagHeader> headers_;
  std::vector<std::unique_ptr<CdxTag>> tags_;
  // Threads for the tags' merges, made when first needed.
  std::unique_ptr<TaskPool> pool_;
};

}  // namespace vabix::xbase
