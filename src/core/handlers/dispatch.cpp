#include "core/handlers/dispatch.hpp"

namespace quillon {

// The command table arrives with the command declarations; until then no name is known.
bool invoke_dispatch(AppHandle&, const std::string&, std::string, Responder) { return false; }

}  // namespace quillon
