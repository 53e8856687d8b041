/*
 * Builds a status from an errno value and renders a status as text for messages.
 */
#include "base/status.h"

#include <cstring>

namespace vabix {

Status Status::FromErrno(std::string_view context, int err) {
  std::string msg(context);
  msg += ": ";
  msg += std::strerror(err);
  return Status(Code::kIOError, msg);
}

std::string Status::ToString() const {
  const char* name = "OK";
  switch (code_) {
    case Code::kOk:
      return "OK";
    case Code::kNotFound:
      name = "Not found";
      break;
    case Code::kCorruption:
      name = "Corruption";
      break;
    case Code::kInvalidArgument:
      name = "Invalid argument";
      break;
    case Code::kIOError:
      name = "IO error";
      break;
    case Code::kNotSupported:
      name = "Not supported";
      break;
    case Code::kBusy:
      name = "Busy";
      break;
  }
  // The separator is added even when the message is empty, so a busy status without a message
  // reads "Busy: " with a trailing blank.
  return std::string(name) + ": " + message_;
}

}  // namespace vabix
