#pragma once

// Searches inside one decoded node, shared by a tag's descents, inserts,
// erases and its leaf map.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xbase/cdx_node.h"

namespace vabix::xbase {

// The first entry of `node` that is >= the target: by the first key.size()
// bytes alone when the key is shorter than the node's keys (a partial
// seek), else by (key, rec).
size_t LowerIndex(const CdxNode& node, std::string_view key, uint32_t rec);

// One level of a descent in a decoded node: true when it ends there (at
// the node when it is a leaf, with `leaf` and `index` set; beyond the last
// entry otherwise), else `page` gets the child to go on to.
bool StepInto(CdxNode* node, std::string_view key, uint32_t rec, CdxNode** leaf, size_t* index,
              uint32_t* page);

}  // namespace vabix::xbase
