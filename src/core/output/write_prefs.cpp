/*
 * Loads and saves the preference keys and grouping switches of one document section, derives the
 * output file from them, and runs the two dialogs that edit them. Both dialogs take the same path:
 * load the record, copy it into a form, let the UI change the form, and on OK copy it back over
 * the loaded record and save. Copying over the loaded record is what keeps values the dialog has
 * no control for. The format dialog is started from inside the preferences dialog and saves its
 * own keys, whatever the outer dialog then returns.
 */
#include "core/output/write_prefs.h"

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "platform/profile.h"

namespace vabix {
namespace {

constexpr char kUnattendedPostRun[] = "HARVESTR.EXE /I:%1 /U %f";

// The profile reader is given a buffer size that counts the terminator, so a limit of 511
// characters is passed as 512. A longer value in the file comes back as its first 511 characters.
std::string ReadText(const std::string& doc_path, std::string_view section, std::string_view key,
                     std::string_view default_value, size_t chars) {
  return platform::ReadProfileString(doc_path, section, key, default_value, chars + 1);
}

// The grouping switches and the view options HTMLFORMAT shows, by control.
struct FormBox {
  int control;
  int32_t ViewOptions::*view;  // nullptr for a grouping switch
  // Used when view is null, so each row must set exactly one of the two member pointers. A row
  // with neither would make the loops below dereference a null member pointer.
  int HtmlGrouping::*grouping;
};
// One table drives both filling the form and reading it back, so a box added here is handled in
// both directions and the two cannot drift apart.
constexpr FormBox kFormBoxes[] = {
    {1017, nullptr, &HtmlGrouping::psubj},        {1018, nullptr, &HtmlGrouping::ptype},
    {1019, nullptr, &HtmlGrouping::ssubj},        {1020, nullptr, &HtmlGrouping::stype},
    {1007, &ViewOptions::include_new, nullptr},   {1009, &ViewOptions::include_modified, nullptr},
    {1008, &ViewOptions::include_old, nullptr},   {1010, &ViewOptions::include_rejects, nullptr},
    {1011, &ViewOptions::ex_dup_titles, nullptr}, {1012, &ViewOptions::ex_dup_urls, nullptr},
    {1013, &ViewOptions::ex_monitored, nullptr},  {1014, &ViewOptions::ex_non_monitored, nullptr},
    {1015, &ViewOptions::ex_viewed, nullptr},     {1016, &ViewOptions::ex_non_viewed, nullptr},
    {1024, &ViewOptions::alpha, nullptr},         {1025, &ViewOptions::by_date, nullptr},
};

// Boxes of which at most one may be checked: a click on one unchecks the
// other.
constexpr std::pair<int, int> kExclusivePairs[] = {
    {1013, 1014}, {1015, 1016}, {1017, 1018}, {1019, 1020}};

// Each row gives the button, the edit it fills and the kind, so button 1008 fills edit 1007.
// Control ids are unique only within a dialog: 1008, 1010 and 1014 are buttons here but check
// boxes in kFormBoxes.
constexpr BrowseButton kBrowseButtons[] = {
    {1014, 1021, BrowseKind::kHtml},
    {1010, 1020, BrowseKind::kText},
    {1004, 1003, BrowseKind::kProgram},
    {1008, 1007, BrowseKind::kProgram},
};

}  // namespace

WritePrefs LoadWritePrefs(const std::string& doc_path, std::string_view section) {
  // A default-constructed record supplies the fallback for each key, which keeps the defaults in
  // the struct. PostRun in the unattended section is the one exception.
  const WritePrefs d;
  WritePrefs p;
  p.html_out = ReadText(doc_path, section, "HTMLOut", d.html_out, kPrefTextChars);
  p.url_out = ReadText(doc_path, section, "URLOut", d.url_out, kPrefTextChars);
  p.pre_run = ReadText(doc_path, section, "PreRun", d.pre_run, kPrefTextChars);
  // The comparison is exact and case-sensitive, so section "u" gets "%b %1". The c_str() gives
  // both arms of the conditional a pointer type; it stays valid because d lives until the function
  // returns.
  p.post_run = ReadText(doc_path, section, "PostRun",
                        section == kUnattendedSection ? kUnattendedPostRun : d.post_run.c_str(),
                        kPrefTextChars);
  p.delay_seconds =
      ReadText(doc_path, section, "DelaySeconds", d.delay_seconds, kDelaySecondsChars);
  p.output = platform::ReadProfileInt(doc_path, section, "Output", d.output);
  p.pre_run_on = platform::ReadProfileInt(doc_path, section, "PreRunOn", d.pre_run_on);
  p.post_run_on = platform::ReadProfileInt(doc_path, section, "PostRunOn", d.post_run_on);
  p.notify = platform::ReadProfileInt(doc_path, section, "Notify", d.notify);
  p.delay_on = platform::ReadProfileInt(doc_path, section, "DelayOn", d.delay_on);
  return p;
}

Status SaveWritePrefs(const std::string& doc_path, std::string_view section,
                      const WritePrefs& prefs) {
  const std::pair<std::string_view, std::string> values[] = {
      {"HTMLOut", prefs.html_out},
      {"URLOut", prefs.url_out},
      {"PreRun", prefs.pre_run},
      {"PostRun", prefs.post_run},
      {"DelaySeconds", prefs.delay_seconds},
      {"Output", std::to_string(prefs.output)},
      {"PreRunOn", std::to_string(prefs.pre_run_on)},
      {"PostRunOn", std::to_string(prefs.post_run_on)},
      {"Notify", std::to_string(prefs.notify)},
      {"DelayOn", std::to_string(prefs.delay_on)},
  };
  // Keys are written one by one and the first failure ends the loop, so keys earlier in the table
  // may already be in the file when an error is returned. Values equal to their defaults are
  // written too, so after a save a later change of default no longer affects this section.
  for (const auto& [key, value] : values) {
    Status s = platform::WriteProfileString(doc_path, section, key, value);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

HtmlGrouping LoadHtmlGrouping(const std::string& doc_path, std::string_view section) {
  const HtmlGrouping d;
  HtmlGrouping g;
  g.psubj = platform::ReadProfileInt(doc_path, section, "PSubj", d.psubj);
  g.ptype = platform::ReadProfileInt(doc_path, section, "PType", d.ptype);
  g.ssubj = platform::ReadProfileInt(doc_path, section, "SSubj", d.ssubj);
  g.stype = platform::ReadProfileInt(doc_path, section, "SType", d.stype);
  return g;
}

std::string OutputFileName(const WritePrefs& prefs, std::string_view data_dir, int64_t now) {
  std::string name;
  // The bits are tested in a fixed order and the first hit wins: Output 6 (2 + 4) gives HTMLOut,
  // not the date-named file. A value with none of the known bits, such as 16, gives "" just as 0
  // does.
  if (prefs.output == kOutputNothing) return {};
  if (prefs.output & kOutputHtml) {
    name = prefs.html_out;
  } else if (prefs.output & kOutputDateHtml) {
    name = MakeDateFileName(now);
  } else if (prefs.output & kOutputUrlList) {
    name = prefs.url_out;
  } else {
    return {};
  }
  // An absolute name ignores data_dir altogether. Otherwise "/docs/a.DIR//" and "CURRENT.HTM"
  // become "/docs/a.DIR/CURRENT.HTM".
  if (!name.empty() && name[0] == '/') return name;
  std::string dir(data_dir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + "/" + name;
}

bool WritesHtml(const WritePrefs& prefs) {
  // This must agree with the order in OutputFileName, where both page bits come before the URL
  // list. Output 10 (2 + 8) is therefore a page in both places.
  return (prefs.output & (kOutputHtml | kOutputDateHtml)) != 0;
}

FileDialogRequest BrowseRequest(BrowseKind kind) {
  FileDialogRequest request;
  // These settings are shared by the three kinds; the program case below replaces the default
  // extension.
  request.title = "Browse";
  request.default_extension = "htm";
  request.confirm_overwrite = true;
  switch (kind) {
    case BrowseKind::kText:
      request.kind = FileDialogRequest::Kind::kSave;
      request.filter =
          "Text File (*.txt) |*.txt| HTML (*.html;*.htm)|*.html;*.htm| All Files (*.*)|*.*||";
      break;
    case BrowseKind::kHtml:
      request.kind = FileDialogRequest::Kind::kSave;
      request.filter = "HTML (*.html,*.htm) |*.html;*.htm| All Files (*.*)|*.*||";
      break;
    case BrowseKind::kProgram:
      // A program here has no extension to tell it by: the first filter
      // shows the files that may be run, and a typed name is taken as typed
      // (the default extension would turn "notify-done" into
      // "notify-done.htm", which does not exist).
      request.kind = FileDialogRequest::Kind::kOpen;
      request.filter = "Programs|*|All Files (*.*)|*||";
      request.first_filter_is_programs = true;
      request.default_extension.clear();
      break;
  }
  return request;
}

std::string BrowsedEditText(BrowseKind kind, std::string_view path) {
  // A run line's program part ends at its first blank unless it is quoted
  // (and nothing here ends in ".EXE" to end it earlier). A path that holds
  // a double quote itself cannot be quoted in a run line.
  if (kind == BrowseKind::kProgram && path.find_first_of(" \t") != std::string_view::npos &&
      path.find('"') == std::string_view::npos) {
    // "/opt/My Tools/run" becomes a quoted string, while "/opt/run" stays bare. Page and list
    // paths are never quoted, since OutputFileName uses the whole text as the name and quotes
    // would become part of it.
    return "\"" + std::string(path) + "\"";
  }
  return std::string(path);
}

// The result points into a static table, so it stays valid for the life of the program and the
// caller must not free it.
const BrowseButton* FindBrowseButton(int button) {
  for (const BrowseButton& b : kBrowseButtons) {
    if (b.button == button) return &b;
  }
  return nullptr;
}

bool HtmlFormatButtonEnabled(int output_radio) {
  return output_radio == 1000 || output_radio == 1001;
}

int OutputRadioFor(int output) {
  // One radio is checked; the later tests win as each sets its button.
  int radio = 0;
  // Output 6 sets 1000 and then 1001, so HTMLOut is shown, the same choice OutputFileName makes.
  // Unknown bits alone, such as 16, leave 0, meaning that no radio is checked.
  if (output == kOutputNothing) radio = 1012;
  if (output & kOutputDateHtml) radio = 1000;
  if (output & kOutputHtml) radio = 1001;
  if (output & kOutputUrlList) radio = 1005;
  return radio;
}

int OutputForRadio(int output_radio) {
  switch (output_radio) {
    case 1000:
      return kOutputDateHtml;
    case 1001:
      return kOutputHtml;
    case 1005:
      return kOutputUrlList;
    // This covers radio 1012 and also 0, so pressing OK with no radio checked stores "nothing".
    default:
      return kOutputNothing;
  }
}

// All fields are filled for both dialogs, including those the dialog does not show.
// TakeWritePrefsForm decides by the unattended flag which of them count.
WritePrefsForm MakeWritePrefsForm(const WritePrefs& prefs, bool unattended) {
  WritePrefsForm form;
  form.unattended = unattended;
  form.html_out = prefs.html_out;
  form.url_out = prefs.url_out;
  form.post_run = prefs.post_run;
  form.output_radio = OutputRadioFor(prefs.output);
  form.post_run_on = prefs.post_run_on != 0;
  form.notify = prefs.notify != 0;
  form.pre_run_on = prefs.pre_run_on != 0;
  form.pre_run = prefs.pre_run;
  form.delay_on = prefs.delay_on != 0;
  form.delay_seconds = prefs.delay_seconds;
  return form;
}

void TakeWritePrefsForm(const WritePrefsForm& form, WritePrefs* prefs) {
  // SaveWritePrefs writes texts as they are, so the limit is applied here. It is the same limit
  // LoadWritePrefs uses, and what is saved from a dialog therefore reads back unchanged.
  prefs->html_out = std::string(CutTo(form.html_out, kPrefTextChars));
  prefs->url_out = std::string(CutTo(form.url_out, kPrefTextChars));
  prefs->post_run = std::string(CutTo(form.post_run, kPrefTextChars));
  prefs->post_run_on = form.post_run_on ? 1 : 0;
  // A combined value is reduced to the one kind its radio stood for: Output 6 shows as 1001 and is
  // saved as 2, even if the user changed nothing.
  prefs->output = OutputForRadio(form.output_radio);
  // Only the fields the dialog really has are taken. The unattended form leaves notify as loaded,
  // and the attended one leaves the pre-run and delay values as loaded, whatever the form holds
  // for them.
  if (form.unattended) {
    prefs->pre_run_on = form.pre_run_on ? 1 : 0;
    prefs->pre_run = std::string(CutTo(form.pre_run, kPrefTextChars));
    prefs->delay_on = form.delay_on ? 1 : 0;
    prefs->delay_seconds = std::string(CutTo(form.delay_seconds, kDelaySecondsChars));
  } else {
    prefs->notify = form.notify ? 1 : 0;
  }
}

HtmlFormatForm MakeHtmlFormatForm(const HtmlGrouping& grouping, const ViewOptions& view) {
  HtmlFormatForm form;
  for (const FormBox& box : kFormBoxes) {
    // Any nonzero number in the file counts as checked. TakeHtmlFormatForm then stores 1, so a 2
    // read here goes back as 1 after OK.
    form.checked[box.control] = box.view ? view.*box.view != 0 : grouping.*box.grouping != 0;
  }
  // The secondary boxes' enabling follows clicks only, not the opening.
  form.secondary_enabled = true;
  return form;
}

void TakeHtmlFormatForm(const HtmlFormatForm& form, HtmlGrouping* grouping, ViewOptions* view) {
  for (const FormBox& box : kFormBoxes) {
    const int value = form.IsChecked(box.control) ? 1 : 0;
    if (box.view) {
      view->*box.view = value;
    } else {
      grouping->*box.grouping = value;
    }
  }
}

void ApplyHtmlFormatClick(HtmlFormatForm& form, int control) {
  // The form must already hold the clicked box's new state. Only a box that was turned on clears
  // its partner; turning one off leaves the partner alone, so both boxes of a pair may end up
  // unchecked.
  for (const auto& [a, b] : kExclusivePairs) {
    if (control == a && form.IsChecked(a)) form.checked[b] = false;
    if (control == b && form.IsChecked(b)) form.checked[a] = false;
  }
  // Clicks on the secondary boxes are tested too. If the form opened with no primary box checked,
  // the first click on 1019 or 1020 clears both and disables them.
  if (control >= 1017 && control <= 1020) {
    // With 1017 just turned off, 1018 off and 1020 on, this clears 1020 and disables the secondary
    // boxes. Turning a primary box on again enables them but does not restore their checks.
    if (!form.IsChecked(1017) && !form.IsChecked(1018)) {
      form.checked[1019] = false;
      form.checked[1020] = false;
      form.secondary_enabled = false;
    } else {
      form.secondary_enabled = true;
    }
  }
}

void EditWritePrefs(AppContext& app, std::string_view section) {
  const std::string doc_path = app.doc().path_name();
  // An owned copy is needed because the callback below captures it by value, and a string_view
  // would depend on the caller's storage.
  const std::string name(section);
  WritePrefs prefs = LoadWritePrefs(doc_path, name);
  WritePrefsForm form = MakeWritePrefsForm(prefs, name == kUnattendedSection);
  const DialogResult result =
      app.ui().EditWritePrefsDialog(form, [&app, name] { EditHtmlFormat(app, name); });
  if (result != DialogResult::kOk) return;
  // The form goes over the record loaded above, not over a fresh one; a fresh one would reset the
  // fields this dialog lacks to their defaults.
  TakeWritePrefsForm(form, &prefs);
  Status s = SaveWritePrefs(doc_path, name, prefs);
  if (!s.ok()) app.ui().ShowMessage("Error", s.ToString());
}

void EditHtmlFormat(AppContext& app, std::string_view section) {
  const std::string doc_path = app.doc().path_name();
  const std::string name(CutTo(section, 4));
  HtmlGrouping grouping = LoadHtmlGrouping(doc_path, name);
  // The complete set of options is read because the complete set is written back. Options without
  // a box, which TakeHtmlFormatForm never touches, survive in this way.
  ViewOptions view = ViewOptions::Read(doc_path, name);
  HtmlFormatForm form = MakeHtmlFormatForm(grouping, view);
  const DialogResult result = app.ui().EditHtmlFormatDialog(
      form, [](HtmlFormatForm& f, int control) { ApplyHtmlFormatClick(f, control); });
  if (result != DialogResult::kOk) return;
  TakeHtmlFormatForm(form, &grouping, &view);
  const std::pair<std::string_view, int> switches[] = {{"PSubj", grouping.psubj},
                                                       {"PType", grouping.ptype},
                                                       {"SSubj", grouping.ssubj},
                                                       {"SType", grouping.stype}};
  // The first error is kept and the remaining writes are skipped, the view options included, so at
  // most one message appears. Switches written before the error stay in the file.
  Status s;
  for (const auto& [key, value] : switches) {
    if (s.ok()) s = platform::WriteProfileString(doc_path, name, key, value ? "1" : "0");
  }
  // VerticalLayout goes back as it was read.
  if (s.ok()) s = view.Write(doc_path, name);
  if (!s.ok()) app.ui().ShowMessage("Error", s.ToString());
}

}  // namespace vabix
