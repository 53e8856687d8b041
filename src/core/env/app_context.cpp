/*
 * Starts the context on the default clock, so the clock pointer is never null.
 */
#include "core/env/app_context.h"

#include <utility>

#include "platform/clock.h"

namespace vabix {

AppContext::AppContext(Ui& ui, std::string program_path)
    : ui_(ui), program_path_(std::move(program_path)), clock_(&platform::DefaultClock()) {}

AppContext::~AppContext() = default;

}  // namespace vabix
