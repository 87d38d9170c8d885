#pragma once
// Handing work to the main thread, where every GTK and WebKit call is made.

#include <glib.h>

#include <thread>
#include <utility>

namespace quorvane::shell {

// The thread that ran the program's start-up, which runs its main loop.
inline const std::thread::id kMainThread = std::this_thread::get_id();

inline bool on_main_thread() { return std::this_thread::get_id() == kMainThread; }

// Runs `fn` on the main thread: at once when called there, else from the main
// loop. (g_main_context_invoke would also run it at once on a pool thread that
// finds the main context free for a moment, putting WebKit calls on that
// thread beside the main one.)
template <class F>
void on_main(F fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  auto* heap = new F(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<F*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace quorvane::shell
