// Replays a fuzz target's kept inputs without libFuzzer, so the ordinary and
// the sanitized test builds run every seed and every kept finding through
// the same LLVMFuzzerTestOneInput the fuzzer uses.
//
//   replay CORPUS_FOLDER [FINDINGS_FOLDER]
//
// The corpus must hold at least one file; the findings folder may be absent
// (most targets have none). Each input's name is printed before it runs, so
// a failing replay names its input. A broken expectation aborts, as it does
// under the fuzzer.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// What an empty input points at: libFuzzer passes a valid pointer even then,
// and a target may hand it to memcpy.
const uint8_t kNothing = 0;

// The regular files of `folder` in name order (the same order every run).
std::vector<fs::path> FilesOf(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool Replay(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return false;
  }
  std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
  std::fflush(stdout);
  // A copy of exactly the input's size, so reading past it is seen.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(data.empty() ? &kNothing : data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER [FINDINGS_FOLDER]\n", argv[0]);
    return 2;
  }
  const std::vector<fs::path> corpus = FilesOf(argv[1]);
  if (corpus.empty()) {
    std::fprintf(stderr, "no inputs in %s\n", argv[1]);
    return 2;
  }
  // The targets' scratch files go to a folder of this run, removed after it.
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vabix-replay-XXXXXX";
  if (mkdtemp(scratch.data()) == nullptr || setenv("TMPDIR", scratch.c_str(), 1) != 0) {
    std::perror("cannot make a scratch folder");
    return 2;
  }
  // The empty input first, as libFuzzer begins.
  LLVMFuzzerTestOneInput(&kNothing, 0);
  std::vector<fs::path> inputs = corpus;
  if (argc == 3) {
    const std::vector<fs::path> findings = FilesOf(argv[2]);
    inputs.insert(inputs.end(), findings.begin(), findings.end());
  }
  bool read_all = true;
  for (const fs::path& file : inputs) read_all = Replay(file) && read_all;
  std::error_code ec;
  fs::remove_all(scratch, ec);
  if (!read_all) return 1;
  std::printf("%zu inputs replayed\n", inputs.size());
  return 0;
}
