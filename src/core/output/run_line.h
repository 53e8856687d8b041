#pragma once

#include <string>
#include <string_view>

// Run lines: the texts that start a program, open a document or open a URL
// ("%b %1", "HARVESTR.EXE /I:%1 /U %f"). Configured lines have their
// placeholders replaced first (ExpandRunLine); then the line is split into a
// program and its parameters (SplitRunLine) and handed to the platform's
// launcher, which never involves a command interpreter (RunProgram).
namespace vabix {

class AppContext;
class Ui;

// The expanded line holds at most this many characters; a longer one is
// never started.
inline constexpr size_t kRunLineChars = 1023;
// Program and parameters of a split line each keep at most this many.
inline constexpr size_t kRunPartChars = 511;

// What the placeholders stand for, looked up once before the passes (the
// program's one thread changes none of them meanwhile).
struct RunLineValues {
  std::string output_file;    // "%1": the section's output file, "" when it writes nothing
  std::string document_path;  // "%f", "%g": the open document's file
  std::string dir;            // "%d": [VABIX] Dir of the document file
  std::string program_path;   // "%i", "%p": the running program
  std::string shell;          // "%c": [VABIX] Shell, default "/bin/sh -c"
  std::string browser;        // "%b": the Options' browser
  std::string email;          // "%e": the Options' e-mail address
};

// The values for the open document of `app`, with "%1" worked out for the
// write preferences of `section`.
RunLineValues CurrentRunLineValues(AppContext& app, std::string_view section);

// Replaces the placeholders "%1", "%f", "%g", "%d", "%i", "%p", "%c", "%b",
// "%e" (lower case looked for first, then upper case), one occurrence of
// each per pass in that order, until a pass replaces nothing; a value that
// holds a placeholder is expanded in a later pass. "%f" and "%g" are
// replaced only when the document path holds a "/", "%i" only when the
// program path does.
//
// A value holding a blank is put in double quotes, unless the placeholder
// already stands inside quotes, so a path with blanks stays one word; "%c"
// is a command with words of its own and goes in as it is, and so is "%b"
// unless the whole browser setting names one existing file (a browser with
// its arguments, "firefox -private-window", starts with them).
//
// Returns false, leaving `line` partly expanded, when the line grows past
// kRunLineChars or the passes would not end (a value that holds its own
// placeholder): such a line must not be started.
bool ExpandRunLine(std::string& line, const RunLineValues& values);

struct SplitLine {
  std::string program;
  std::string parameters;
  bool unbalanced_quotes = false;
};

// Program and parameters of a line: a quoted program runs to the next quote
// and the rest is its parameters, unchanged; else the first ".EXE", ".BAT" or
// ".COM" (any case) followed by a blank or tab ends the program; else a line
// that ends in one of them is all program; else the first blank splits.
// Leading and trailing blanks and tabs of the line are dropped first. An
// opening quote without its partner makes the rest of the line the program
// (unbalanced_quotes tells the caller to show "Unbalanced quotes in run
// line").
SplitLine SplitRunLineParts(std::string_view line);
// The same, showing the "Unbalanced quotes in run line" message ("Error").
SplitLine SplitRunLine(Ui& ui, std::string_view line);

// Splits `line` and starts it through the platform launcher in
// `working_dir` ("" for the current folder). Returns the launcher's result
// (32 or more is success); with `report_failures` a failure is shown by
// ReportLaunchError, without it every result counts as success (33).
int RunProgram(Ui& ui, std::string_view line, const std::string& working_dir, bool report_failures);

// The message for a launch result below 32 ("%s" stands for `run_line`),
// cut to 255 characters; "" for 32 and more.
std::string LaunchErrorText(int result, std::string_view run_line);
// Shows LaunchErrorText with the caption "Launch Error"; nothing for 32 and
// more.
void ReportLaunchError(Ui& ui, int result, std::string_view run_line);

// What a configured line goes through: expanded for `section` and started,
// failures reported or not. A line whose expansion is refused is reported
// as "Error Launching Program" when failures are reported.
int ExpandAndRun(AppContext& app, std::string line, std::string_view section, bool report_failures);

// The same without a message for a failure, returning the real result
// (LaunchProgram's, or 1 for a line whose expansion is refused); `line` is
// left expanded for the caller's own report. A line of blanks (or none)
// starts nothing and counts as started.
int ExpandAndStart(AppContext& app, std::string& line, std::string_view section);

}  // namespace vabix
