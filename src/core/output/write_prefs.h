#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/status.h"
#include "core/results/view_options.h"
#include "core/ui/ui.h"

// The write preferences: what is written after a search or on a Write
// command, where it goes, and which programs run around it. Two sets live in
// the document file: section "W" for attended use and section "U" for
// unattended runs (/U). Nothing is cached: every load reads the file.
namespace vabix {

inline constexpr char kAttendedSection[] = "W";
inline constexpr char kUnattendedSection[] = "U";

// Output kinds (the Output key); the bits are tested in this order.
inline constexpr int kOutputNothing = 0;
inline constexpr int kOutputHtml = 2;      // HTML page to HTMLOut
inline constexpr int kOutputDateHtml = 4;  // HTML page to a date-named file
inline constexpr int kOutputUrlList = 8;   // URL list to URLOut

// Characters kept of each text value (its buffer holds one more).
inline constexpr size_t kPrefTextChars = 511;
inline constexpr size_t kDelaySecondsChars = 9;

// One section's record.
struct WritePrefs {
  std::string html_out = "CURRENT.HTM";
  std::string url_out = "URLLIST.TXT";
  std::string pre_run = "NETDIALR.EXE \"My Dialup\"";
  std::string post_run = "%b %1";  // "HARVESTR.EXE /I:%1 /U %f" in section U
  std::string delay_seconds = "60";
  int output = kOutputHtml;
  int pre_run_on = 0;
  int post_run_on = 0;
  int notify = 1;
  int delay_on = 1;

  bool operator==(const WritePrefs&) const = default;
};

// Reads the ten keys of `section` from the document file `doc_path`, each
// with its default; the PostRun default is "HARVESTR.EXE /I:%1 /U %f" when
// the section is exactly "U" and "%b %1" otherwise. Texts keep at most 511
// characters, DelaySeconds 9.
WritePrefs LoadWritePrefs(const std::string& doc_path, std::string_view section);
// Writes all ten keys: the texts as they are, the integers in decimal.
Status SaveWritePrefs(const std::string& doc_path, std::string_view section,
                      const WritePrefs& prefs);

// The grouping switches of a section.
struct HtmlGrouping {
  int psubj = 1;  // primary: subject
  int ptype = 0;  // primary: status
  int ssubj = 0;  // secondary: subject
  int stype = 1;  // secondary: status
};
HtmlGrouping LoadHtmlGrouping(const std::string& doc_path, std::string_view section);

// The file a set of preferences writes, or "" when it writes nothing: Output
// bit 2 gives HTMLOut, else bit 4 the date-named file of `now`'s local date
// (MakeDateFileName), else bit 8 URLOut. A name that does not begin with "/"
// is placed in `data_dir` (trailing "/" removed while more than one
// character is left).
std::string OutputFileName(const WritePrefs& prefs, std::string_view data_dir, int64_t now);
// "HTML" page or URL list: whether the kind OutputFileName chose is a page.
bool WritesHtml(const WritePrefs& prefs);

// The three kinds of Browse button.
enum class BrowseKind { kText, kHtml, kProgram };
// The file dialog a Browse button opens.
FileDialogRequest BrowseRequest(BrowseKind kind);
// The text a Browse button puts into its edit for the chosen `path`: the
// path itself, or for a program whose path holds a blank the path in double
// quotes (unless it holds a quote itself), so that the run line starts that
// program with no parameters.
std::string BrowsedEditText(BrowseKind kind, std::string_view path);
// The Browse buttons of both preference dialogs: the edit each fills and
// its kind (PreRun's 1008 is in EDITPREF only).
struct BrowseButton {
  int button;
  int edit;
  BrowseKind kind;
};
// nullptr for any other id.
const BrowseButton* FindBrowseButton(int button);

// ---- the dialogs' rules, kept free of any widget -------------------------

// Whether "HTML &Format" (1022) is enabled with `output_radio` checked
// (1012, 1000, 1001 or 1005): for the two HTML kinds only.
bool HtmlFormatButtonEnabled(int output_radio);
// The radio button that shows an Output value, and the value a checked radio
// gives back.
int OutputRadioFor(int output);
int OutputForRadio(int output_radio);

// WRITEPREF (section W) and EDITPREF (section U) from a record, and back
// into it on OK: the controls a dialog lacks leave their fields as read.
WritePrefsForm MakeWritePrefsForm(const WritePrefs& prefs, bool unattended);
void TakeWritePrefsForm(const WritePrefsForm& form, WritePrefs* prefs);

// HTMLFORMAT from a section's grouping and view options, and back.
HtmlFormatForm MakeHtmlFormatForm(const HtmlGrouping& grouping, const ViewOptions& view);
void TakeHtmlFormatForm(const HtmlFormatForm& form, HtmlGrouping* grouping, ViewOptions* view);
// What a click on box `control` does to the others: the Monitored, Viewed,
// primary and secondary pairs exclude each other, and the secondary boxes
// are unchecked and disabled while no primary one is checked.
void ApplyHtmlFormatClick(HtmlFormatForm& form, int control);

// The commands: Attended Preferences (32781) on section W and Unattended
// Preferences (4520) on section U; OK saves the whole record, Cancel writes
// nothing. The dialog's "HTML &Format" runs EditHtmlFormat for its section.
class AppContext;
void EditWritePrefs(AppContext& app, std::string_view section);
// Write HTML Format for `section` (at most 4 characters): OK writes the four
// grouping switches and the thirteen view options, Cancel nothing.
void EditHtmlFormat(AppContext& app, std::string_view section);

}  // namespace vabix
