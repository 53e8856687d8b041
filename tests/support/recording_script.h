#pragma once

#include <string>

// Programs for a test to start (test::ScopedEnv puts them on PATH).
namespace vabix::test {

// Writes an executable shell script at `path` (folders along the way are
// made) that writes its arguments, one a line, then "END", to `out`; returns
// `path`. It uses shell built-ins only, so PATH may hold nothing else.
std::string WriteRecordingScript(const std::string& path, const std::string& out);

// What a recording script wrote to `out` once it has ended ("END" last),
// polled for up to 30 seconds, a bound that only catches a program that
// never ran; "<nothing>" when it never did.
std::string WaitForRecording(const std::string& out);

}  // namespace vabix::test
