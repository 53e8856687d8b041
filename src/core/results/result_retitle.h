#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "core/results/result_table.h"

namespace vabix {

// What RetitleSearchResults did.
struct SearchRetitle {
  // Rows given the new title (moved or copied).
  int64_t rows = 0;
  // Nothing was changed: rows already stored under the new title hold the
  // title and URL of a row that would take it, and the two would be one
  // result twice (the lookup of AddOrTouchResult finds one row per subject,
  // search, title and URL).
  bool collides = false;
};

// Gives the rows of search `from` of `subject` the search title `to`, so a
// search whose title changed keeps its results with their statuses, times
// and deletion marks (a deleted result stays deleted when found again).
// With `keep_from` (another search still holds the title `from` and so
// shares its rows) each row is copied under `to` instead of moved, and both
// searches keep it. Every change is made in one batch of the table; the rows
// are looked at first, so a collision changes nothing. Returns the first
// failure (the table has reported it); rows given the new title before it
// keep it. Nothing happens when the table is not open or the titles are the
// same as stored.
[[nodiscard]] Status RetitleSearchResults(CResultTable& table, std::string_view subject,
                                          std::string_view from, std::string_view to,
                                          bool keep_from, SearchRetitle* done);

}  // namespace vabix
