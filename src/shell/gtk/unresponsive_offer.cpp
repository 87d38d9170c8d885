/*
 * Detects a page that has stopped answering and asks the user whether to wait or reload. Page
 * commits, WebKit's responsiveness property, script dialogs and ping answers all feed watch_, and
 * a repeating timer asks it what to do next. On its word tick() opens the dialog or takes it down
 * again, while the user's choice goes back to the watch through answer(). Signals and the timer
 * carry a bare pointer to the object, so the destructor must detach them; a ping cannot be
 * detached and holds a weak pointer instead.
 */
#include "unresponsive_offer.hpp"

#include "log/log.hpp"

namespace quorvane::shell {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

using Clock = ResponsivenessWatch::Clock;

}  // namespace

UnresponsiveOffer::UnresponsiveOffer(WebKitWebView* view, GtkWindow* parent)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), parent_(parent) {
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* offer = static_cast<UnresponsiveOffer*>(self);
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     // Set at the first commit and never cleared, so pings go on through later
                     // loads and reloads.
                     offer->loaded_ = true;
                     offer->watch_.answered();
                   }),
                   this);
  g_signal_connect(view_, "notify::is-web-process-responsive",
                   G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer self) {
                     static_cast<UnresponsiveOffer*>(self)->watch_.web_process_responsive(
                         webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(v)) != FALSE,
                         Clock::now());
                   }),
                   this);
  g_signal_connect(view_, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer self) -> gboolean {
                     // An alert or confirm holds the page's script until the user replies, so
                     // pings can go unanswered with no script running away.
                     static_cast<UnresponsiveOffer*>(self)->watch_.script_dialog_opened();
                     return FALSE;  // WebKit's own dialog
                   }),
                   this);
  timer_ = g_timeout_add(
      static_cast<guint>(kPingInterval.count()),
      +[](gpointer self) -> gboolean {
        static_cast<UnresponsiveOffer*>(self)->tick();
        return G_SOURCE_CONTINUE;
      },
      this);
}

UnresponsiveOffer::~UnresponsiveOffer() {
  *self_ = nullptr;
  // The timer and the handlers must go before the view's reference: others may keep the view
  // alive, and a late signal would reach a deleted object.
  if (timer_ != 0) g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(view_, this);
  close();
  g_object_unref(view_);
}

void UnresponsiveOffer::tick() {
  if (!loaded_) return;
  // The ping goes first, so the watch already knows of it when it judges the time below.
  if (watch_.ping_due()) ping();
  switch (watch_.tick(Clock::now())) {
    case ResponsivenessWatch::Action::kOffer:
      show();
      break;
    case ResponsivenessWatch::Action::kWithdraw:
      logger().info("[shell] the interface answers again");
      close();
      break;
    case ResponsivenessWatch::Action::kNone:
      break;
  }
}

void UnresponsiveOffer::ping() {
  watch_.ping_sent(Clock::now());
  // Owned by the callback, which frees it on every path, also when the offer is gone.
  auto* held = new std::weak_ptr<UnresponsiveOffer*>(self_);
  webkit_web_view_evaluate_javascript(
      view_, "0", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<UnresponsiveOffer*>> weak(
            static_cast<std::weak_ptr<UnresponsiveOffer*>*>(data));
        // A failure is an answer too: the process is there, or gone for a new one.
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        if (auto self = weak->lock(); self && *self) (*self)->watch_.answered();
      },
      held);
}

void UnresponsiveOffer::show() {
  // Whole seconds from a count of milliseconds: 8000 would read as 8 s.
  logger().warn("[shell] the interface has not answered for {} s; offering to reload it",
                kUnansweredPatience.count() / 1000);
  dialog_ = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                   GTK_BUTTONS_NONE, "%s", kUnresponsiveTitle);
  gtk_window_set_title(GTK_WINDOW(dialog_), kUnresponsiveTitle);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog_), "%s",
      "A script may be running that does not end, such as one in a viewed file. Reload the "
      "interface to get it back; the unsaved edits of open files are kept and offered back.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog_), "_Wait", GTK_RESPONSE_CANCEL, "_Reload",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT);
  // Enter reloads: the edits are kept either way, and waiting rarely helps.
  gtk_widget_grab_focus(
      gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), GTK_RESPONSE_ACCEPT));
  g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer self) {
                     // Anything but Reload counts as waiting, including closing the dialog by its
                     // window button.
                     static_cast<UnresponsiveOffer*>(self)->answer(response == GTK_RESPONSE_ACCEPT);
                   }),
                   this);
  gtk_widget_show_all(dialog_);
}

void UnresponsiveOffer::close() {
  if (dialog_ == nullptr) return;
  GtkWidget* dialog = dialog_;
  // Cleared before the widget is destroyed, so a second close() finds nothing to do.
  dialog_ = nullptr;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

void UnresponsiveOffer::answer(bool reload) {
  close();
  // The watch hears of either choice, but a withdrawn dialog never gets here, since tick() closes
  // it directly.
  watch_.offer_answered(reload, Clock::now());
  if (!reload) return;
  logger().warn("[shell] reloading the interface, which stopped answering");
  // The view's handler of the process's end loads the interface again.
  webkit_web_view_terminate_web_process(view_);
}

}  // namespace quorvane::shell
