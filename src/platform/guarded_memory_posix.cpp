#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/guarded_memory.h"

namespace vabix::platform {
namespace {

// The guarded run in progress on this thread, if any: the handler jumps
// back out of it.
thread_local sigjmp_buf* volatile guarded_run = nullptr;
struct sigaction previous_sigbus;

void OnSigbus(int, siginfo_t*, void*) {
  if (sigjmp_buf* jump = guarded_run) {
    guarded_run = nullptr;
    siglongjmp(*jump, 1);
  }
  // Not a guarded run: the access faults again under the previous action.
  ::sigaction(SIGBUS, &previous_sigbus, nullptr);
}

void InstallSigbusHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_sigaction = OnSigbus;
    // Not blocked in the handler: the jump out does not restore the mask.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_sigbus);
  });
}

struct Copy {
  void* to;
  const void* from;
  size_t len;
};

}  // namespace

bool RunGuarded(void (*run)(void*), void* arg) {
  InstallSigbusHandler();
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return false;
  guarded_run = &jump;
  // The run stays between the two stores: the handler reads them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  run(arg);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  guarded_run = nullptr;
  return true;
}

bool CopyGuarded(void* to, const void* from, size_t len) {
  Copy copy{to, from, len};
  return RunGuarded(
      [](void* arg) {
        auto* c = static_cast<Copy*>(arg);
        std::memcpy(c->to, c->from, c->len);
      },
      &copy);
}

}  // namespace vabix::platform
