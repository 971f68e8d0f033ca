#pragma once

namespace quillon::platform {

// True when QUILLON_TEST_HOOKS is "1" (the tests only). Apart from the interface server, so that
// code that only asks this links none of it.
bool test_hooks_from_environment();

}  // namespace quillon::platform
