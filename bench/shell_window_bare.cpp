// A bare WebKitGTK 4.1 window with a one-line page that posts "ping" to a
// script message handler: the anchor the program's start-up and idle memory
// are read against (shell_window). Prints the same line as the program's
// --report-first-ping once the message arrives, and the program's marks of
// the stages both have, for the benchmark's timeline.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <charconv>
#include <cstdio>

namespace {

constexpr char kPage[] =
    "<!doctype html><html><body><p id=answer>...</p>"
    "<script>webkit.messageHandlers.bare.postMessage('ping');"
    "document.getElementById('answer').textContent = 'pong';</script></body></html>";

void mark(const char* name) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Without the locale, as the program writes it: GTK sets LC_NUMERIC.
  char ms[32];
  const double at = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  const auto end = std::to_chars(ms, ms + sizeof ms, at, std::chars_format::fixed, 3).ptr;
  std::printf("quorvane: mark %s %.*s\n", name, static_cast<int>(end - ms), ms);
  std::fflush(stdout);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fputs("quorvane: first ping answered\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  gtk_init(&argc, &argv);
  mark("display");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_message), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_COMMITTED) mark("page-committed");
                     if (event == WEBKIT_LOAD_FINISHED) mark("page-loaded");
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  mark("page-requested");
  gtk_widget_show_all(window);
  mark("window-shown");
  gtk_main();
  return 0;
}
