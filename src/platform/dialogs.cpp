#include "platform/dialogs.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "platform/identity.hpp"
#include "platform/window.hpp"
#include "platform/window_registry.hpp"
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
  GtkWidget* dialog = gtk_message_dialog_new(find_window("main"), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK, "%s", kDatabaseIssue);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace quillon::platform
