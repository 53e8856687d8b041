/*
 * Keeps the view options in step between menu marks, document file and Results pane, and decides
 * which rows the pane accepts. One table ties each stored key to its command and its ViewOptions
 * member, and reading, writing and copying all walk it. A toggle flips the mark first, then
 * refreshes letters and pane where the option calls for it, and finally saves the mark. The row
 * tests read the same marks, so a load started by a toggle already sees the new state.
 */
#include "core/results/view_options.h"

#include "core/document/is_doc.h"
#include "core/env/command_ids.h"
#include "core/env/settings.h"
#include "platform/profile.h"

namespace vabix {
namespace {

// One option in its three forms. Entries with command id 0 are read and written but skipped when
// marks are copied.
struct OptionField {
  std::string_view key;
  int command_id;  // 0: not a menu item
  int32_t ViewOptions::*member;
};
constexpr OptionField kFields[] = {
    {"New", cmd::kIncludeNew, &ViewOptions::include_new},
    {"Modified", cmd::kIncludeModified, &ViewOptions::include_modified},
    {"Old", cmd::kIncludeOld, &ViewOptions::include_old},
    {"Rejects", cmd::kIncludeRejects, &ViewOptions::include_rejects},
    {"ExDupTitles", cmd::kExDupTitles, &ViewOptions::ex_dup_titles},
    {"ExDupURLs", cmd::kExDupUrls, &ViewOptions::ex_dup_urls},
    {"ExMonitored", cmd::kExMonitored, &ViewOptions::ex_monitored},
    {"ExNonMonitored", cmd::kExNonMonitored, &ViewOptions::ex_non_monitored},
    {"ExViewed", cmd::kExViewed, &ViewOptions::ex_viewed},
    {"ExNonViewed", cmd::kExNonViewed, &ViewOptions::ex_non_viewed},
    {"VerticalLayout", 0, &ViewOptions::vertical_layout},
    {"Alpha", cmd::kAlphabetical, &ViewOptions::alpha},
    {"ByDate", cmd::kSortByDate, &ViewOptions::by_date},
};

struct Letter {
  int command_id;
  std::string_view letter;
};
constexpr Letter kIncludeLetters[] = {
    {cmd::kIncludeNew, "N"},
    {cmd::kIncludeModified, "M"},
    {cmd::kIncludeOld, "O"},
    {cmd::kIncludeRejects, "R"},
};
constexpr Letter kExcludeLetters[] = {
    {cmd::kExDupTitles, "T"},    {cmd::kExDupUrls, "U"}, {cmd::kExMonitored, "M"},
    {cmd::kExNonMonitored, "N"}, {cmd::kExViewed, "V"},  {cmd::kExNonViewed, "nV"},
};

// Joins the letters in table order, not in the order of checking; with Duplicate URLs and
// Non-Viewed excluded the result is "UnV".
std::string Letters(const CheckMarks& marks, std::span<const Letter> letters) {
  std::string out;
  for (const Letter& l : letters) {
    if (marks.IsChecked(l.command_id)) out += l.letter;
  }
  return out;
}

// The partner a toggle is paired with, and whether the pair may never be
// both on (exclusive) or must always have exactly one on.
struct Pair {
  int a, b;
  bool exactly_one;
};
constexpr Pair kPairs[] = {
    {cmd::kExMonitored, cmd::kExNonMonitored, false},
    {cmd::kExViewed, cmd::kExNonViewed, false},
    {cmd::kAlphabetical, cmd::kSortByDate, true},
};

// Flips the mark (reloading when it is a View item) and saves its key.
bool ToggleAndSave(AppContext& app, int command_id) {
  const ViewKey* view = FindViewKey(command_id);
  // A command without a view key reloads as well, but SaveViewKey then has nothing to write. The
  // save follows the flip because it reads the mark's current state.
  const bool state = ToggleViewOption(app, command_id, view == nullptr || view->reloads);
  SaveViewKey(app, command_id);
  return state;
}

}  // namespace

ViewOptions ViewOptions::Read(const std::string& doc_path, std::string_view section) {
  ViewOptions options;
  for (const OptionField& f : kFields) {
    // The member still holds its default here and serves as the fallback for a missing key.
    const int value = platform::ReadProfileInt(doc_path, section, f.key, options.*f.member);
    options.*f.member = value != 0 ? 1 : 0;
  }
  return options;
}

// Stops at the first failure, so the keys before it are already written.
Status ViewOptions::Write(const std::string& doc_path, std::string_view section) const {
  for (const OptionField& f : kFields) {
    Status s = platform::WriteProfileString(doc_path, section, f.key, this->*f.member ? "1" : "0");
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

// The vertical_layout member keeps its default of 0, as no mark supplies it.
ViewOptions ViewOptions::FromMarks(const CheckMarks& marks) {
  ViewOptions options;
  for (const OptionField& f : kFields) {
    if (f.command_id != 0) options.*f.member = marks.IsChecked(f.command_id) ? 1 : 0;
  }
  return options;
}

void ViewOptions::ApplyToMarks(CheckMarks& marks) const {
  for (const OptionField& f : kFields) {
    if (f.command_id != 0) marks.SetChecked(f.command_id, this->*f.member != 0);
  }
}

std::string IncludeLetters(const CheckMarks& marks) { return Letters(marks, kIncludeLetters); }
std::string ExcludeLetters(const CheckMarks& marks) { return Letters(marks, kExcludeLetters); }

void ShowViewLetters(AppContext& app) {
  app.ui().SetIncludePane(IncludeLetters(app.check_marks()));
  app.ui().SetExcludePane(ExcludeLetters(app.check_marks()));
}

// The mark must flip before the refill, since the load reads the marks to choose its rows.
bool ToggleViewOption(AppContext& app, int command_id, bool reload) {
  const bool state = app.check_marks().Toggle(command_id);
  if (reload) {
    ShowViewLetters(app);
    app.doc().RefillResultsPane();
  }
  return state;
}

void SaveViewKey(AppContext& app, int command_id) {
  const ViewKey* view = FindViewKey(command_id);
  CIsDoc& doc = app.doc();
  if (view == nullptr || !doc.loaded() || doc.path_name().empty()) return;
  const bool on = app.check_marks().IsChecked(command_id);
  const Status s = platform::WriteProfileString(doc.path_name(), "View", view->key, on ? "1" : "0");
  // The mark is the working copy; a document that cannot be written keeps
  // the option for this session and says why it will not come back.
  if (!s.ok()) app.ui().SetStatusText("View option not saved: " + s.ToString());
}

void RunViewToggle(AppContext& app, int command_id) {
  const bool state = ToggleAndSave(app, command_id);
  for (const Pair& p : kPairs) {
    if (p.a != command_id && p.b != command_id) continue;
    const int other = p.a == command_id ? p.b : p.a;
    const bool other_on = app.check_marks().IsChecked(other);
    // For an exclusive pair the partner is switched off if it is on. For the sort pair it flips
    // when both marks are equal: turning Sort by Date off while Alphabetical is off makes both
    // false, so Alphabetical goes on. The partner is flipped directly and not through this
    // function, so the two cannot keep triggering each other.
    if (p.exactly_one ? other_on == state : other_on) ToggleAndSave(app, other);
  }
}

// A status other than O, N, M or R never passes. The exclude options act only on the letters they
// name, so a type other than C, D or N is not held back by its type.
bool PassesViewLetters(const CheckMarks& marks, char stat, char type, char viewed) {
  const bool included = (stat == 'O' && marks.IsChecked(cmd::kIncludeOld)) ||
                        (stat == 'N' && marks.IsChecked(cmd::kIncludeNew)) ||
                        (stat == 'M' && marks.IsChecked(cmd::kIncludeModified)) ||
                        (stat == 'R' && marks.IsChecked(cmd::kIncludeRejects));
  if (!included) return false;
  if (type == 'D' && marks.IsChecked(cmd::kExMonitored)) return false;
  if (type == 'C') return false;
  if (type == 'N' && marks.IsChecked(cmd::kExNonMonitored)) return false;
  if (viewed == 'Y' && marks.IsChecked(cmd::kExViewed)) return false;
  if (viewed == 'N' && marks.IsChecked(cmd::kExNonViewed)) return false;
  return true;
}

bool PassesView(AppContext& app, const ViewRow& row, bool dup) {
  if (!PassesViewLetters(app.check_marks(), row.stat, row.type, row.viewed)) return false;
  // The letters are tested first, which spares rejected rows the search in the pane.
  return !dup || !IsDuplicateRow(app, row.title, row.url);
}

// Compares only with rows already in the pane, so the load order decides which of two duplicates
// stays. The new text must be the prefix: "home" matches a shown "Home Page", but "Home Page Two"
// does not. An empty title matches as soon as the pane has a row.
bool IsDuplicateRow(AppContext& app, std::string_view title, std::string_view url) {
  const CheckMarks& marks = app.check_marks();
  const bool titles = marks.IsChecked(cmd::kExDupTitles);
  const bool urls = marks.IsChecked(cmd::kExDupUrls);
  if (!titles && !urls) return false;
  const ListPane& pane = app.results_pane();
  // The visible list holds the shown text, the second companion the other.
  const bool show_urls = marks.IsChecked(cmd::kShowUrls);
  auto has = [&](bool in_visible, std::string_view prefix) {
    return in_visible ? pane.HasPrefix(prefix) : pane.CompanionHasPrefix(1, prefix);
  };
  if (titles && has(!show_urls, title)) return true;
  return urls && has(show_urls, url);
}

}  // namespace vabix
