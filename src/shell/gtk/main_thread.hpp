#pragma once
// Handing work to the main thread, where every GTK and WebKit call is made.

#include <glib.h>

#include <utility>

namespace quorvane::shell {

// Runs `fn` on the main thread (at once when called there).
template <class F>
void on_main(F fn) {
  auto* heap = new F(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<F*>(data); });
}

// The main thread hands frames to the page: it must never wait for room.
inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace quorvane::shell
