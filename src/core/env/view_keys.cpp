/*
 * Holds the table that ties each check-mark command to its key, its default and whether a change
 * reloads the results, and hands it out whole or by single row. The table has static storage, so
 * the spans and pointers given out stay valid for the whole run.
 */
#include "core/env/view_keys.h"

#include "core/env/command_ids.h"

namespace vabix {
namespace {

constexpr ViewKey kViewKeys[] = {
    {cmd::kIncludeNew, "New", true, true},
    {cmd::kIncludeModified, "Modified", true, true},
    {cmd::kIncludeOld, "Old", false, true},
    {cmd::kIncludeRejects, "Rejects", false, true},
    {cmd::kExDupTitles, "ExDupTitles", false, true},
    {cmd::kExDupUrls, "ExDupURLs", true, true},
    {cmd::kExMonitored, "ExMonitored", false, true},
    {cmd::kExNonMonitored, "ExNonMonitored", false, true},
    {cmd::kExViewed, "ExViewed", false, true},
    {cmd::kExNonViewed, "ExNonViewed", false, true},
    {cmd::kAlphabetical, "Alpha", true, true},
    {cmd::kSortByDate, "ByDate", false, true},
    {cmd::kShowUrls, "ViewURLs", false, true},
    {cmd::kErrorLogging, "ErrLog", false, false},
    {cmd::kDetailLogging, "DetailLog", false, false},
    {cmd::kKeepSource, "KS", false, false},
};

}  // namespace

std::span<const ViewKey> ViewKeys() { return kViewKeys; }

// Walks the table in order. Gives null for a command without a mark, so callers must test the
// result.
const ViewKey* FindViewKey(int command_id) {
  for (const ViewKey& k : kViewKeys) {
    if (k.command_id == command_id) return &k;
  }
  return nullptr;
}

}  // namespace vabix
