#pragma once

// A few threads kept for work that splits into independent tasks (the
// merges of an index's tags): Run hands the tasks out to them and to the
// calling thread, and returns once every task has ended.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vabix::xbase {

class TaskPool {
 public:
  // `workers` threads beside the one that calls Run.
  explicit TaskPool(size_t workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  size_t workers() const { return threads_.size(); }
  // Runs task(0) .. task(n - 1), each once, and returns when all have
  // ended. Task i runs on thread i % (workers() + 1), 0 being the caller:
  // the same task of every run on the same thread, whose caches may still
  // hold what the task worked on the run before. One Run at a time. In a
  // child process forked after the pool was made (which has none of its
  // threads), every task runs on the caller.
  void Run(size_t n, const std::function<void(size_t)>& task);

 private:
  void Work(size_t thread);
  void RunSome(size_t thread);

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable done_;
  // The run in progress: set under mu_ before the workers are woken.
  const std::function<void(size_t)>* task_ = nullptr;
  size_t count_ = 0;
  uint64_t run_ = 0;  // runs started
  size_t busy_ = 0;   // workers still in the current run
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  int pid_;  // the process the threads run in
};

}  // namespace vabix::xbase
