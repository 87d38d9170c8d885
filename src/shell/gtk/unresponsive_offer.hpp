#pragma once
// The window's offer to reload an interface that stopped answering: pings
// the page, listens to WebKit's own verdict, and shows a question of its own
// (outside the page, which cannot draw while it is held) once the watch says
// so. Reloading ends the web process; the view's handler of that end loads
// the interface again.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/responsiveness.hpp"

namespace quorvane::shell {

inline constexpr const char* kUnresponsiveTitle = "The interface is not responding";

class UnresponsiveOffer {
 public:
  UnresponsiveOffer(WebKitWebView* view, GtkWindow* parent);
  ~UnresponsiveOffer();
  UnresponsiveOffer(const UnresponsiveOffer&) = delete;
  UnresponsiveOffer& operator=(const UnresponsiveOffer&) = delete;

 private:
  void tick();
  void ping();
  void show();
  void close();
  void answer(bool reload);

  WebKitWebView* view_;
  GtkWindow* parent_;
  ResponsivenessWatch watch_;
  GtkWidget* dialog_ = nullptr;
  guint timer_ = 0;
  bool loaded_ = false;
  // Held by each ping in flight: an answer after this is gone finds it empty.
  std::shared_ptr<UnresponsiveOffer*> self_ = std::make_shared<UnresponsiveOffer*>(this);
};

}  // namespace quorvane::shell
