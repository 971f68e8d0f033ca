/*
 * Asks windowing_active() how one fixed database warning can be delivered, so callers need not
 * know whether there are windows. Both branches use the same text, and only the dialog waits.
 */
#include "platform/dialogs.hpp"

#include <cstdio>
#include <string>

#include "platform/window.hpp"
#include "utils/log.hpp"

namespace quillon::platform {
namespace {

constexpr std::string_view kLogTarget = "tellaro_quillon::platform::dialogs";
constexpr const char* kDatabaseIssue = "There were an issue with the database. Please contact support.";

}  // namespace

void show_database_error_dialog() {
  if (!windowing_active()) {
    std::fprintf(stderr, "%s\n", kDatabaseIssue);
    std::fflush(stderr);
    logging::warn(kLogTarget, "{}", kDatabaseIssue);
    return;
  }
  show_warning_dialog(kDatabaseIssue);
}

}  // namespace quillon::platform
