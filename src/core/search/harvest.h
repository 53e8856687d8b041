#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/search/link_reading.h"

// Harvesting: every anchor of an answer page (link_scanner.h) becomes a
// result of the search being run, stored through AddOrTouchResult with
// STAT "R" when the search's exclusion rules (or the leading-slash rule)
// reject it and "N" otherwise. A link the search found before only gets its
// TAGGED time renewed.
namespace vabix {

class AppContext;
class CSearch;

struct HarvestOptions {
  // The stop request is tested after every character; waiting input runs
  // (PumpMessages) only once this much time has passed since it last ran,
  // so that the scan is not bound by it. Zero runs it after every link and
  // every few thousand characters.
  std::chrono::microseconds pump_interval = std::chrono::milliseconds(5);
  // How the links are read (the definition's Resolve, Unwrap and Format);
  // by default as the anchor scan finds them.
  LinkReading reading;
  // The URL of the page as it finally arrived, which relative links stand
  // against when the reading resolves them.
  std::string page_url;
};

// Harvests `page` for `search` (whose rules are loaded, LoadExclusionRules)
// into the active document's results table, showing "Adding - %s" with
// each link's text. Returns the number of links stored that were not
// rejected; 0 for an empty page. A stop requested while it runs ends the
// harvest at once, the links stored so far staying; after a stop requested
// before it began (while the page arrived), what arrived is harvested.
int HarvestLinks(AppContext& app, CSearch& search, std::string_view page,
                 const HarvestOptions& options = {});

// Reads the file at `path` whole and harvests it; -1 when it cannot be
// read.
int HarvestFile(AppContext& app, CSearch& search, const std::string& path,
                const HarvestOptions& options = {});

}  // namespace vabix
