// The floor under the window's start: a GTK window with one WebKitGTK web view at the address given
// as the only argument, and nothing else. It runs until it is ended by a signal or its window closes,
// and writes "window opened" once the window is shown.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  // As the program logs its own window's opening: the start-up before the page is timed apart.
  std::puts("window opened");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
