/*
 * Turns a configured run line into a started program. CurrentRunLineValues collects the
 * placeholder values from the open document and the settings, ExpandRunLine puts them into the
 * line until none is left, SplitRunLineParts cuts the result into program and parameters, and the
 * platform launcher receives the two. Results below kLaunchOk are turned into messages by
 * LaunchErrorText. ExpandAndRun and ExpandAndStart take a line through the whole chain; the first
 * can report a failure itself, the second hands the result to its caller. A line whose expansion
 * is refused never reaches the launcher.
 */
#include "core/output/run_line.h"

#include "base/strings.h"
#include "core/document/is_doc.h"
#include "core/env/app_context.h"
#include "core/env/settings.h"
#include "core/net/network_options.h"
#include "core/output/write_prefs.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace vabix {
namespace {

// A line of at most kRunLineChars characters needs at most one pass per two
// of its characters; values that keep bringing placeholders back make more
// passes than that, and never end.
constexpr int kMaxPasses = static_cast<int>(kRunLineChars) + 1;

constexpr char kDefaultShell[] = "/bin/sh -c";

bool HasBlank(std::string_view text) { return text.find_first_of(" \t") != std::string_view::npos; }

// ReplaceToken's rule (lower case first, then upper case), with the value
// quoted when it holds a blank and the placeholder stands outside quotes.
bool ReplacePlaceholder(std::string& line, char letter, std::string_view value, bool may_quote) {
  // For a digit both spellings are the same, so "%1" is simply looked for twice.
  const char lower[] = {'%', AsciiLower(letter), 0};
  const char upper[] = {'%', AsciiUpper(letter), 0};
  size_t at = line.find(lower);
  if (at == std::string::npos) at = line.find(upper);
  if (at == std::string::npos) return false;
  // An odd number of quotes before the placeholder means that it stands inside a quoted word. The
  // count is taken on the line as it is now, so quotes added by earlier replacements count too,
  // but they come in pairs and don't change the result.
  size_t quotes = 0;
  for (size_t i = 0; i < at; ++i) quotes += line[i] == '"' ? 1 : 0;
  if (may_quote && quotes % 2 == 0 && HasBlank(value)) {
    line.replace(at, 2, "\"" + std::string(value) + "\"");
  } else {
    line.replace(at, 2, value);
  }
  // True even when the value equals the placeholder and the line looks the same as before. Such a
  // line never settles, and the pass limit in ExpandRunLine ends it.
  return true;
}

// The browser setting is the path of a program (Browse puts one there,
// blanks and all) or a command with words of its own ("firefox
// -private-window", or a quoted path and its arguments): only a value that
// names one existing file is quoted as one word.
bool BrowserIsOnePath(std::string_view browser) {
  // A leading quote shows that the user has already marked where the program ends, so the setting
  // is left as it is.
  return !browser.empty() && browser.front() != '"' && platform::FileExists(std::string(browser));
}

std::string AfterLastSlash(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The earliest ".EXE", ".BAT" or ".COM" (any case) followed by a blank or a
// tab; npos when none. Returns the position just after the extension.
size_t ProgramEndBeforeBlank(std::string_view text) {
  const std::string upper = ToUpperAscii(text);
  size_t best = std::string::npos;
  for (const char* ext : {".EXE", ".BAT", ".COM"}) {
    // A match without a blank after it is passed over and the search goes on behind it. In
    // "x.com.exe y" the ".com" is followed by a dot and is skipped, and ".exe" ends at 9, where
    // the blank is.
    size_t from = 0;
    while (true) {
      const size_t at = upper.find(ext, from);
      if (at == std::string::npos) break;
      const size_t end = at + 4;
      // An extension at the very end of the text is not accepted here; SplitRunLineParts handles
      // that form itself.
      if (end < upper.size() && (upper[end] == ' ' || upper[end] == '\t')) {
        // The smallest end over the three extensions wins, so their order in the list has no
        // influence.
        if (best == std::string::npos || end < best) best = end;
        break;
      }
      from = at + 1;
    }
  }
  return best;
}

std::string CutPart(std::string_view text) { return std::string(CutTo(text, kRunPartChars)); }

}  // namespace

// Reads the document's profile and the settings file on each call, so a changed preference applies
// to the next line that is run. Values that can't be found stay empty, and their placeholders are
// then replaced by nothing.
RunLineValues CurrentRunLineValues(AppContext& app, std::string_view section) {
  RunLineValues v;
  const CIsDoc& doc = app.doc();
  const std::string& doc_path = doc.path_name();
  const WritePrefs prefs = LoadWritePrefs(doc_path, section);
  v.output_file = OutputFileName(prefs, doc.data_dir(), CurrentTime(app));
  v.document_path = doc_path;
  v.dir = platform::ReadProfileString(doc_path, "VABIX", "Dir", "", CIsDoc::kDirSize);
  v.shell =
      platform::ReadProfileString(doc_path, "VABIX", "Shell", kDefaultShell, kPrefTextChars + 1);
  v.program_path = app.program_path();
  std::string ini;
  // Without a program path there is no settings file: no browser, no address.
  if (GetProgramIniPath(app.program_path(), &ini, 0) == 0) {
    GetBrowserOption(ini, &v.browser);
    GetEmailOption(ini, &v.email);
  }
  return v;
}

bool ExpandRunLine(std::string& line, const RunLineValues& values) {
  const bool doc_has_slash = values.document_path.find('/') != std::string::npos;
  const bool program_has_slash = values.program_path.find('/') != std::string::npos;
  std::string stem = values.document_path;
  // For "/data/NEWS.NUT" the stem is "/data/NEWS", "%f" becomes "NEWS.NUT" and "%g" becomes
  // "NEWS".
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  const std::string file_name = AfterLastSlash(values.document_path);
  const std::string base_name = AfterLastSlash(stem);
  std::string program_dir;
  if (program_has_slash) {
    // "/opt/vabix/vabix" gives "/opt/vabix", without a slash at the end, so a line writes
    // "%i/name".
    program_dir = values.program_path.substr(0, values.program_path.rfind('/'));
  }

  // Asked once before the passes: the answer depends on the setting alone, and it spares a file
  // lookup in each pass.
  const bool browser_is_one_path = BrowserIsOnePath(values.browser);

  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool replaced = false;
    // The order of these calls decides when a nested placeholder is expanded. With Dir set to
    // "%b/x", the "%b" that "%d" brings in is replaced further down in the same pass; a value that
    // brings in "%1" has to wait for the next pass.
    replaced |= ReplacePlaceholder(line, '1', values.output_file, true);
    if (doc_has_slash) {
      replaced |= ReplacePlaceholder(line, 'f', file_name, true);
      replaced |= ReplacePlaceholder(line, 'g', base_name, true);
    }
    replaced |= ReplacePlaceholder(line, 'd', values.dir, true);
    if (program_has_slash) replaced |= ReplacePlaceholder(line, 'i', program_dir, true);
    replaced |= ReplacePlaceholder(line, 'p', values.program_path, true);
    // Never quoted: "/bin/sh -c" in quotes would be taken for one program name that contains a
    // blank.
    replaced |= ReplacePlaceholder(line, 'c', values.shell, false);
    replaced |= ReplacePlaceholder(line, 'b', values.browser, browser_is_one_path);
    replaced |= ReplacePlaceholder(line, 'e', values.email, true);
    // Checked after each pass, so a line that keeps growing is stopped early. It comes before the
    // test for completion, so a line that is finished but too long is refused as well.
    if (line.size() > kRunLineChars) return false;
    // Success needs one pass that finds nothing. "%1 %1" takes three: one for each occurrence and
    // one that confirms the end.
    if (!replaced) return true;
  }
  return false;
}

SplitLine SplitRunLineParts(std::string_view line) {
  SplitLine split;
  std::string_view text = line;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // Cut after trimming, so blanks around the line use up none of the allowed length.
  text = CutTo(text, kRunLineChars);

  if (!text.empty() && text.front() == '"') {
    const size_t close = text.find('"', 1);
    if (close == std::string_view::npos) {
      split.unbalanced_quotes = true;
      split.program = CutPart(text.substr(1));
    } else {
      split.program = CutPart(text.substr(1, close - 1));
      // What follows the closing quote is kept unchanged, including the blank in front of the
      // first parameter.
      split.parameters = CutPart(text.substr(close + 1));
    }
    return split;
  }
  if (const size_t end = ProgramEndBeforeBlank(text); end != std::string::npos) {
    split.program = CutPart(text.substr(0, end));
    // Skips the one blank or tab that ended the program; further blanks stay in the parameters.
    split.parameters = CutPart(text.substr(end + 1));
    return split;
  }
  const std::string upper = ToUpperAscii(text);
  size_t found = upper.find(".EXE");
  if (found == std::string::npos) found = upper.find(".BAT");
  if (found == std::string::npos) found = upper.find(".COM");
  // Keeps an unquoted path with blanks in one piece when nothing follows it: in "my dir/PROG.EXE"
  // the extension starts at 11 and ends at 15, the length of the line, so the whole line is the
  // program.
  if (found != std::string::npos && found + 4 == upper.size()) {
    split.program = CutPart(text);
    return split;
  }
  // The last resort splits at a space only; a tab does not count here. "my.exe.old now" arrives at
  // this point because its ".exe" is followed by a dot.
  if (const size_t blank = text.find(' '); blank != std::string_view::npos) {
    split.program = CutPart(text.substr(0, blank));
    split.parameters = CutPart(text.substr(blank + 1));
    return split;
  }
  split.program = CutPart(text);
  return split;
}

SplitLine SplitRunLine(Ui& ui, std::string_view line) {
  SplitLine split = SplitRunLineParts(line);
  if (split.unbalanced_quotes) {
    MessageBoxRequest box;
    box.caption = "Error";
    box.text = "Unbalanced quotes in run line";
    box.modality = MsgModality::kSystem;  // shown without an owner
    ui.ShowMessageBox(box);
  }
  return split;
}

int RunProgram(Ui& ui, std::string_view line, const std::string& working_dir,
               bool report_failures) {
  const SplitLine split = SplitRunLine(ui, line);
  const int result = platform::LaunchProgram(split.program, split.parameters, working_dir);
  // The launch has been tried by now; without reporting, its result is dropped and the caller sees
  // success.
  if (!report_failures) return platform::kLaunchStarted;
  // Passes the full line, so the message shows what was configured and not just the program part.
  ReportLaunchError(ui, result, line);
  return result;
}

std::string LaunchErrorText(int result, std::string_view run_line) {
  if (result >= platform::kLaunchOk) return {};
  const std::string line(run_line);
  std::string text;
  // The numbers follow the old Windows WinExec convention, where a result above 31 means started.
  // Codes without a text of their own, such as 1 and 30, end in the default.
  switch (result) {
    case 0:
      text = "System out of memory or executable is corrupt";
      break;
    case 2:
      text = "File not found - " + line;
      break;
    case 3:
      text = "Path was not found - " + line;
      break;
    case 5:
      text = "Attempt was made to dynamically link to a task or sharing error";
      break;
    case 6:
      text = "Library requires separate data segments for each task";
      break;
    case 8:
      text = "There was insufficient memory to start the task";
      break;
    case 10:
      text = "Incorrect version of Windows";
      break;
    case 11:
      text = "Invalid executable, corrupt executable or non-Windows executable";
      break;
    case 12:
      text = "The program is designed for another operating system";
      break;
    case 13:
      text = "Application was designed for MS-DOS 4.0";
      break;
    case 14:
      text = "Type of executable file was unknown";
      break;
    case 15:
      text =
          "Attempt was made to load a real-mode application(developed for an earlier version of "
          "Windows)";
      break;
    case 16:
      text =
          "Attempt was made to load a second instance of an executable file containing multiple "
          "data segments that were not marked read-only. ";
      break;
    case 19:
      text =
          "Attempt was made to load a compressed executable file. The file must be decompressed "
          "before it can be loaded.";
      break;
    case 20:
      text =
          "Dynamic-link library (DLL) file was invalid. One of the DLLs required to run this "
          "application was corrupt. ";
      break;
    case 21:
      text = "Application requires Microsoft Windows 32-bit extensions. ";
      break;
    case 31:
      text = line +
             " has no application associated with it and therefore does not know how to print "
             "it, create an association by using File Manager.";
      break;
    default:
      text = "Error Launching Program";
      break;
  }
  // Needed for the texts that contain the run line: "File not found - " takes 17 characters, which
  // leaves 238 for the line itself.
  if (text.size() > 255) text.resize(255);
  return text;
}

void ReportLaunchError(Ui& ui, int result, std::string_view run_line) {
  if (result >= platform::kLaunchOk) return;
  ui.ShowMessage("Launch Error", LaunchErrorText(result, run_line));
}

int ExpandAndRun(AppContext& app, std::string line, std::string_view section,
                 bool report_failures) {
  if (!ExpandRunLine(line, CurrentRunLineValues(app, section))) {
    if (!report_failures) return platform::kLaunchStarted;
    // Code 1 has no text of its own in LaunchErrorText and so gives "Error Launching Program".
    ReportLaunchError(app.ui(), 1, line);
    return 1;
  }
  return RunProgram(app.ui(), line, "", report_failures);
}

int ExpandAndStart(AppContext& app, std::string& line, std::string_view section) {
  // Tested before anything is looked up, so an empty setting costs no file access and is no
  // failure to the caller.
  if (line.find_first_not_of(" \t") == std::string::npos) return platform::kLaunchStarted;
  if (!ExpandRunLine(line, CurrentRunLineValues(app, section))) return 1;
  const SplitLine split = SplitRunLine(app.ui(), line);
  return platform::LaunchProgram(split.program, split.parameters, "");
}

}  // namespace vabix
