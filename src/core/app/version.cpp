/*
 * Gives callers the program version as the text VABIX_VERSION holds.
 */
#include "core/app/agent_app.h"

namespace vabix {

const char* ProgramVersion() { return VABIX_VERSION; }

}  // namespace vabix
