#pragma once

#include <string>
#include <string_view>
#include <vector>

// Starts programs and opens documents and URLs, never through a command
// interpreter.
namespace vabix::platform {

// Result codes of LaunchProgram. Any value of kLaunchOk or more is success.
inline constexpr int kLaunchFileNotFound = 2;
inline constexpr int kLaunchPathNotFound = 3;
inline constexpr int kLaunchAccessDenied = 5;
inline constexpr int kLaunchOutOfMemory = 8;
inline constexpr int kLaunchNoAssociation = 31;
inline constexpr int kLaunchOk = 32;
inline constexpr int kLaunchStarted = 33;

// Opens `program` the way a desktop's "open" does, without waiting:
// - a path (it has a "/") to an executable file, or a name without "/" that
//   names an executable file in a folder of $PATH, is started with
//   posix_spawn; `parameters` are split by SplitWords into its arguments;
// - anything else that exists (a document, a folder), and a URL
//   ("scheme:..."), is handed to xdg-open (found on $PATH) as one single
//   argument; `parameters` are not used;
// - an executable file the system cannot run (a text file with an execute
//   bit) is handed to xdg-open like a document;
// - a web address without its scheme ("www.example.com/page",
//   "ftp.example.org") that names no file and no program on $PATH goes to
//   xdg-open with "http://" or "ftp://" in front.
// A relative path counts from `working_dir`, or the current folder when it is
// "". A name without "/" is never started from the current folder. The
// child keeps only descriptors 0, 1 and 2, and default signal handling.
// Returns kLaunchStarted, or: 2 when the file is not there, 3 when its
// folder or `working_dir` is not there, 5 when access is denied, 8 when
// memory runs out, 31 when xdg-open is missing or finds nothing to open the
// target with, 1 for any other failure.
// A started program is not waited for. xdg-open is given up to two seconds
// to say that nothing opens the target (31; 2 for a file that is not there):
// it says so at once, and one still running then has handed the target on.
int LaunchProgram(const std::string& program, const std::string& parameters,
                  const std::string& working_dir);

// Hands `target` (a URL, a document, whatever it names) to xdg-open as one
// single argument, never starting it as a program even when it names an
// executable: what a page or a link says is opened, not run. A web address
// without its scheme that names no file gets "http://" or "ftp://" in
// front, as for LaunchProgram. Returns
// kLaunchStarted, 2 for an empty target, 3 when `working_dir` is not there,
// 31 when xdg-open is missing or nothing opens the target, or another code as
// for LaunchProgram.
int OpenDocument(const std::string& target, const std::string& working_dir);

// Splits at runs of blanks and tabs; double quotes group and are removed
// ("a \"b c\"d" is {"a", "b cd"}; "\"\"" is one empty word). An unbalanced
// quote runs to the end of the text.
std::vector<std::string> SplitWords(std::string_view text);

}  // namespace vabix::platform
