/*
 * Holds the behavior that Env and File implementations share. Read and Write repeat the
 * one-attempt virtual calls ReadSome and WriteSome until the transfer is complete, fails or stops
 * advancing. StartBackground hands a function to a thread whose result is collected through
 * BackgroundWork, and FinishedWork offers the same interface for a result already known.
 */
#include "platform/env.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace vabix::platform {

namespace {

class ThreadWork : public BackgroundWork {
 public:
  // The lambda captures `this`, so the object must keep its address while the thread runs.
  explicit ThreadWork(std::function<Status()> work)
      : thread_([this, work = std::move(work)] {
          outcome_ = work();
          // Pairs with the acquire load in Done: whoever sees true also sees the finished
          // `outcome_`.
          done_.store(true, std::memory_order_release);
        }) {}
  ~ThreadWork() override {
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread_.joinable()) thread_.join();
  }
  bool Done() const override { return done_.load(std::memory_order_acquire); }
  Status Wait() override {
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }

 private:
  Status outcome_;
  std::atomic<bool> done_{false};
  std::thread thread_;  // last: it starts once the rest is there
};

class Finished : public BackgroundWork {
 public:
  explicit Finished(Status outcome) : outcome_(std::move(outcome)) {}
  bool Done() const override { return true; }
  Status Wait() override { return outcome_; }

 private:
  Status outcome_;
};

}  // namespace

std::unique_ptr<BackgroundWork> FinishedWork(Status outcome) {
  return std::make_unique<Finished>(std::move(outcome));
}

std::unique_ptr<BackgroundWork> Env::StartBackground(std::function<Status()> work) {
  return std::make_unique<ThreadWork>(std::move(work));
}

std::string Env::BootId() {
  // Read once: it does not change while the process runs.
  static const std::string id = [] {
    std::string text;
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "re")) {
      char line[128];
      if (std::fgets(line, sizeof line, f) != nullptr) text = line;
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return id;
}

Status File::Read(uint64_t offset, void* buf, size_t len, size_t* got) const {
  auto* p = static_cast<char*>(buf);
  size_t done = 0;
  Status s;
  while (done < len) {
    size_t n = 0;
    s = ReadSome(offset + done, p + done, len - done, &n);
    // Zero bytes without an error is the end of the file, so the caller gets an OK status and a
    // short `*got`.
    if (!s.ok() || n == 0) break;
    done += n;
  }
  *got = done;
  return s;
}

Status File::ReadExactly(uint64_t offset, void* buf, size_t len) const {
  size_t got = 0;
  Status s = Read(offset, buf, len, &got);
  if (s.ok() && got < len) return Status::Corruption(path() + ": unexpected end of file");
  return s;
}

Status File::Write(uint64_t offset, std::span<const std::string_view> parts, size_t* written) {
  size_t left = 0;
  for (std::string_view part : parts) left += part.size();
  size_t done = 0;
  Status s;
  // Nearly every write stores everything at once; only after a short one
  // is the rest gathered again.
  std::vector<std::string_view> rest;
  while (left > 0) {
    size_t n = 0;
    s = WriteSome(offset + done, parts, &n);
    if (!s.ok()) break;
    // Zero would loop for ever, and more than `left` would wrap the subtraction below.
    if (n == 0 || n > left) {
      s = Status::IOError("write " + path() + ": no progress");
      break;
    }
    done += n;
    left -= n;
    if (left == 0) break;
    // With parts "abc" and "defg" and 5 bytes stored, "abc" is dropped and "fg" is kept for the
    // next attempt.
    std::vector<std::string_view> next;
    for (std::string_view part : parts) {
      const size_t cut = std::min(n, part.size());
      n -= cut;
      if (part.size() > cut) next.push_back(part.substr(cut));
    }
    // `parts` may still view `rest` while `next` is built, hence the second vector and the swap.
    rest.swap(next);
    parts = rest;
  }
  if (written) *written = done;
  return s;
}

}  // namespace vabix::platform
