#include "xbase/task_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <string>

namespace vabix::xbase {

TaskPool::TaskPool(size_t workers) : pid_(::getpid()) {
  threads_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Work(i + 1); });
}

TaskPool::~TaskPool() {
  // A forked child has none of the threads to stop (nor may it take the
  // lock they held when it was forked): their objects are left as they are.
  if (::getpid() != pid_) {
    new std::vector<std::thread>(std::move(threads_));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TaskPool::RunSome(size_t thread) {
  for (size_t i = thread; i < count_; i += threads_.size() + 1) (*task_)(i);
}

void TaskPool::Run(size_t n, const std::function<void(size_t)>& task) {
  if (::getpid() != pid_) {
    for (size_t i = 0; i < n; ++i) task(i);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mu_);
    task_ = &task;
    count_ = n;
    busy_ = threads_.size();
    ++run_;
  }
  wake_.notify_all();
  RunSome(0);
  // Every worker looks in before the run ends, so that none still reads
  // this run's task when the next one starts.
  std::unique_lock<std::mutex> hold(mu_);
  done_.wait(hold, [this] { return busy_ == 0; });
  task_ = nullptr;
}

void TaskPool::Work(size_t thread) {
  // Named, so that a profile or a debugger tells the workers apart.
  const std::string name = "vabix-task-" + std::to_string(thread);
  pthread_setname_np(pthread_self(), name.c_str());
  uint64_t seen = 0;
  std::unique_lock<std::mutex> hold(mu_);
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || run_ != seen; });
    if (stopping_) return;
    seen = run_;
    hold.unlock();
    RunSome(thread);
    hold.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

}  // namespace vabix::xbase
