#include "lib/app.hpp"

namespace quillon {

int app_run(int, char**) { return 0; }

}  // namespace quillon
