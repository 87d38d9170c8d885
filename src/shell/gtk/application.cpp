// Window "main", its web view, the asset scheme, the script bridge and the
// desktop side of the plugins.
//
// Threads: every GTK and WebKit call is made on the main thread. Command
// tasks answer from pool threads; their answers, channel messages and
// events are handed to the main loop through g_main_context_invoke. The
// native start-up (app::setup) runs once on a thread of its own, beside the
// web process's start, and hands its result over the same way.
//
// How the web-view settings of the default-behaviour suppression map onto
// WebKitGTK (overrides the program does not set keep WebKit's defaults):
//   browser accelerator keys off  WebKitGTK binds no browser shortcuts of its
//                                 own (no reload, find, zoom, print keys), so
//                                 there is nothing to switch off
//   default context menus off     "context-menu" signal answered TRUE
//   built-in error page           "load-failed" (not set: WebKit's page)
//   default script dialogs        "script-dialog" (not set: WebKit's dialogs)
//   developer tools               enable-developer-extras, off unless the
//                                 window is driven by a test
//   general autofill, password autosave, host objects, swipe navigation,
//   pinch zoom                    no WebKitGTK counterpart
//   scripts                       enable-javascript (not set: on)
//   web messages                  the script message handler (always on: the
//                                 bridge needs it)
//   zoom control                  WebKitGTK has no zoom keys; zoom-level 1

#include "shell/application.hpp"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <pthread.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "catalogue/catalogue.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/output_record.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "shell/assets.hpp"
#include "shell/config.hpp"
#include "shell/folders.hpp"
#include "shell/frame_ring.hpp"
#include "shell/grants.hpp"
#include "shell/lifecycle.hpp"
#include "shell/outbox.hpp"
#include "shell/plugins.hpp"
#include "shell/rendering.hpp"
#include "shell/script_bridge.hpp"
#include "shell/suppression.hpp"
#include "shell/window_state.hpp"

namespace quorvane::shell {
extern const char* const kBridgeScript;  // generated from js/bridge.js

namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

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

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Start-up benchmark only: once the interface's main screen is in the
// document, ping after the next frame, so the ping's answer marks the
// main screen on screen.
constexpr std::string_view kStartProbeScript = R"JS((() => {
  const shown = () => document.querySelector('[data-screen="main"]') !== null;
  const ping = () => requestAnimationFrame(() => window.__QUORVANE__.invoke('ping', {}));
  const watch = new MutationObserver(() => {
    if (!shown()) return;
    watch.disconnect();
    ping();
  });
  watch.observe(document, { childList: true, subtree: true });
})();)JS";

// The shared ring of the web extension: room for the batches in flight and
// some slack for wrapping.
constexpr std::size_t kRingBytes = 4u * 1024 * 1024;

// The folder of the page extension: beside the program in a build tree,
// under lib/quorvane/ of an installed one.
std::optional<std::filesystem::path> web_extension_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  for (const auto& dir : {exe.parent_path() / "web-extension",
                          exe.parent_path().parent_path() / "lib" / "quorvane" / "web-extension"}) {
    if (std::filesystem::exists(dir / "libquorvane-page.so", ec)) return dir;
  }
  return std::nullopt;
}

// Everything fixed at build time, made once before the window exists.
struct AppContext {
  AssetTable assets = embedded_assets();
  SuppressionBuilder suppression = program_suppression();
  std::string suppression_script;
};

class Application;

// The front end behind bridge::App for the window.
class WindowShell : public bridge::Shell {
 public:
  explicit WindowShell(Application& app) : app_(app) {}
  Result<void> channel_message(std::uint32_t channel, std::uint64_t index,
                               std::string json_text) override;
  Result<void> channel_output(std::uint32_t channel, std::uint64_t index,
                              std::vector<std::uint8_t> bytes) override;
  void channel_end(std::uint32_t channel, std::uint64_t count) override;
  void emit(std::string_view event, std::string payload_json) override;
  void exit(int code) override;
  void restart() override;

 private:
  Application& app_;
};

class Application : public Platform, public WindowControl {
 public:
  Application(AppContext context, bool automation, bool report_first_ping,
              std::vector<std::string> argv)
      : context_(std::move(context)),
        automation_(automation),
        report_first_ping_(report_first_ping),
        argv_(std::move(argv)),
        folders_(folders_from_environment()),
        outbox_([this] { on_main([this] { hand_over(); }); }, kMaxPendingBytes,
                [](std::uint32_t channel) {
                  logger().warn(
                      "[bridge] the interface is behind on channel {}; its output waits for it",
                      channel);
                }) {}

  int run();

  // WindowControl
  [[nodiscard]] bool exists() const override { return window_ != nullptr; }
  void show() override {
    if (window_) gtk_widget_show(GTK_WIDGET(window_));
  }
  void focus() override {
    if (window_) gtk_window_present(window_);
  }
  void hide() override {
    if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  }
  void unminimize() override {
    if (window_) gtk_window_deiconify(window_);
  }

  // Platform
  Result<void> open_uri(const std::string& uri, const std::optional<std::string>& with) override;
  Result<void> reveal(const std::vector<std::string>& paths) override;
  void open_dialog(const json::Value& options, bridge::Reply reply) override;
  void save_dialog(const json::Value& options, bridge::Reply reply) override;
  void message_dialog(const json::Value& options, bridge::Reply reply) override;
  void notify(const std::string& title, const std::string& body) override;
  void emit(std::string_view event, std::string payload_json) override {
    outbox_.event(event, payload_json);
  }
  void exit(int code) override {
    on_main([this, code] { exit_now(code); });
  }
  void restart() override {
    on_main([this] { restart_now(); });
  }
  Result<void> save_window_state() override;
  Result<void> restore_window_state() override;
  bool postpone_quit(std::chrono::milliseconds wait) override {
    if (!quit_watchdog_.postpone(wait)) return false;
    logger().info("[shell] quit postponed by {} ms: the interface asks the user", wait.count());
    show();
    focus();
    return true;
  }
  bool cancel_quit() override {
    const bool pending = quit_watchdog_.cancel();
    if (pending) logger().info("[shell] quit cancelled by the user");
    return pending;
  }

  Outbox& outbox() { return outbox_; }

 private:
  static void on_activate(GtkApplication*, gpointer self);
  void activate();
  void start_setup();
  void setup_done(tl::expected<app::SetupResult, app::SetupFailure> started);
  void show_when_ready();
  void create_window();
  WebKitWebContext* create_context();
  WebKitWebView* create_web_view();
  void create_tray();
  void serve(WebKitURISchemeRequest* request);
  void hand_over();
  void attach_ring();
  void send_frames(std::string frames);
  void on_script_message(JSCValue* value, WebKitScriptMessageReply* reply);
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void exit_now(int code);
  void restart_now();
  QuitHooks quit_hooks();
  void add_test_commands();

  AppContext context_;
  bool automation_;
  // Start-up benchmark: say when the page's first call and its first ping
  // (made by the probe script once the main screen is drawn) are answered.
  bool report_first_ping_;
  bool reported_first_call_ = false;
  std::vector<std::string> argv_;
  Folders folders_;
  Outbox outbox_;
  GtkApplication* gtk_app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  JSCContext* jsc_ = nullptr;
  WebKitURISchemeRequest* held_pull_ = nullptr;
  // How frames reach the page: through the web extension's ring once the
  // page's first pull has attached it, or, without the extension, as the
  // answers to the page's pulls.
  enum class Route { kWaiting, kRing, kPull };
  Route route_ = Route::kWaiting;
  std::uint64_t page_ = 0;  // counts committed documents; stale answers are ignored
  std::optional<FrameRing> ring_;
  int in_flight_ = 0;
  std::deque<bool> in_ring_;  // per message in flight: does it hold ring bytes
  bool extension_ = false;
  AppIndicator* tray_ = nullptr;

  std::shared_ptr<WindowShell> shell_;
  std::shared_ptr<bridge::ManagedState> managed_ = std::make_shared<bridge::ManagedState>();
  std::shared_ptr<runtime::TaskPool> tasks_ = std::make_shared<runtime::TaskPool>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::unique_ptr<PluginHost> plugins_;
  // The native start-up (app::setup) runs on its own thread while the web
  // view loads. Until it is done there is no bridge_: the page's calls wait
  // in early_calls_, in arrival order, and the window stays hidden.
  std::string token_;
  std::thread setup_thread_;
  struct EarlyCall {
    std::string message;
    std::string page;
    ScriptBridge::Answer answer;
  };
  std::vector<EarlyCall> early_calls_;
  std::unique_ptr<ScriptBridge> bridge_;
  bool activated_ = false;
  bool shown_ = false;
  bool gpu_ = false;  // a GPU render node: composited drawing
  bool exiting_ = false;
  // Last member: its thread stops before anything it could call is gone.
  QuitWatchdog quit_watchdog_{[this](int code) { exit(code); }};
};

// The main thread is the one that hands frames to the page: it must never
// wait for room.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

Result<void> WindowShell::channel_message(std::uint32_t channel, std::uint64_t index,
                                          std::string json_text) {
  app_.outbox().message(channel, index, json_text, !on_main_thread());
  return {};
}
Result<void> WindowShell::channel_output(std::uint32_t channel, std::uint64_t index,
                                         std::vector<std::uint8_t> bytes) {
  app_.outbox().output(channel, index, bytes, !on_main_thread());
  return {};
}
void WindowShell::channel_end(std::uint32_t channel, std::uint64_t count) {
  app_.outbox().end(channel, count);
}
void WindowShell::emit(std::string_view event, std::string payload_json) {
  app_.emit(event, std::move(payload_json));
}
void WindowShell::exit(int code) { app_.exit(code); }
void WindowShell::restart() { app_.restart(); }

// ---- start-up ---------------------------------------------------------

int Application::run() {
  log::set_level(log::Level::kDebug);
  if (auto r = make_private_dir(folders_.app_log()); r) {
    if (auto f = log::init_file(folders_.app_log()); !f)
      logger().warn("[shell] no log file: {}", f.error().text);
  }
  shell_ = std::make_shared<WindowShell>(*this);
  plugins_ = std::make_unique<PluginHost>(*this, folders_);
  token_ = random_token();

  // The web process takes longest to start, so it is started first: the
  // display, then the web view loading the interface, and only then the
  // session bus and the native start-up, which overlap with it.
  gpu_ = has_render_node();
  gtk_init(nullptr, nullptr);
  web_context_ = create_context();
  view_ = create_web_view();
  g_object_ref_sink(view_);  // held until the window takes it
  jsc_ = jsc_context_new();
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());

  gtk_app_ = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(gtk_app_, "activate", G_CALLBACK(on_activate), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(gtk_app_), nullptr, &error)) {
    logger().error("[shell] {}", error->message);
    g_error_free(error);
    log::flush();
    return 1;
  }
  // A second launch only hands over to the first (in g_application_run);
  // it never opens the data folder the first one is using.
  if (!g_application_get_is_remote(G_APPLICATION(gtk_app_))) start_setup();
  // Arguments are ours alone; a second launch hands over none of them.
  char* args[] = {const_cast<char*>(argv_.front().c_str()), nullptr};
  const int status = g_application_run(G_APPLICATION(gtk_app_), 1, args);
  if (setup_thread_.joinable()) setup_thread_.join();
  log::flush();
  return status;
}

void Application::start_setup() {
  setup_thread_ = std::thread([this] {
    auto started = app::setup(app::process_env());
    on_main([this, started = std::move(started)]() mutable { setup_done(std::move(started)); });
  });
}

void Application::setup_done(tl::expected<app::SetupResult, app::SetupFailure> started) {
  if (!started) {
    // Nothing has been shown; the process ends as if it never got further.
    logger().error("[setup] {}", started.error().message);
    log::flush();
    ::_exit(started.error().exit_code);
  }
  managed_->manage(started->state);
  managed_->manage(started->monitor);
  dispatcher_ = std::make_unique<bridge::Dispatcher>(catalogue::command_table(),
                                                     bridge::App(shell_, managed_), tasks_);
  bridge_ = std::make_unique<ScriptBridge>(token_, *dispatcher_, *plugins_);
  if (automation_) add_test_commands();
  show_when_ready();
  for (auto& call : std::exchange(early_calls_, {}))
    bridge_->handle(call.message, call.page, std::move(call.answer));
}

void Application::on_activate(GtkApplication*, gpointer self) {
  static_cast<Application*>(self)->activate();
}

void Application::activate() {
  if (activated_) {
    // A second launch of the program; before start-up is done the window
    // shows and takes the focus once it is.
    if (shown_) focus_main_window(*this);
    return;
  }
  activated_ = true;
  create_window();
  g_application_hold(G_APPLICATION(gtk_app_));  // hidden window or not, we keep running
  show_when_ready();
}

// The window and the tray appear once both the window exists and the
// native start-up is done.
void Application::show_when_ready() {
  if (shown_ || window_ == nullptr || bridge_ == nullptr) return;
  shown_ = true;
  gtk_widget_show_all(GTK_WIDGET(window_));
  create_tray();
}

WebKitWebContext* Application::create_context() {
  for (const auto& dir : {folders_.web_data(), folders_.web_cache()}) {
    if (auto r = make_private_dir(dir); !r) logger().warn("[shell] {}", r.error().text);
  }
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folders_.web_data().c_str(), "base-cache-directory",
      folders_.web_cache().c_str(), nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (auto dir = web_extension_dir()) {
    if (auto ring = FrameRing::create(kRingBytes)) {
      ring_ = std::move(*ring);
      webkit_web_context_set_web_extensions_directory(ctx, dir->c_str());
      extension_ = true;
    } else {
      logger().warn("[bridge] {}", ring.error().text);
    }
  } else {
    logger().warn("[bridge] no web extension beside the program; frames go as pull answers");
  }

  webkit_web_context_register_uri_scheme(
      ctx, std::string(kScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<Application*>(self)->serve(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                              std::string(kScheme).c_str());

  // Notifications of our own pages only; every other permission is denied.
  g_signal_connect(ctx, "initialize-notification-permissions",
                   G_CALLBACK(+[](WebKitWebContext* c, gpointer) {
                     WebKitSecurityOrigin* origin =
                         webkit_security_origin_new_for_uri(std::string(kOrigin).c_str());
                     GList* allowed = g_list_append(nullptr, origin);
                     webkit_web_context_initialize_notification_permissions(c, allowed, nullptr);
                     g_list_free(allowed);
                     webkit_security_origin_unref(origin);
                   }),
                   nullptr);

  if (automation_) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(
        ctx, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
          auto* info = webkit_application_info_new();
          webkit_application_info_set_name(info, std::string(kProductName).c_str());
          webkit_application_info_set_version(info, 0, 3, 0);
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) -> WebKitWebView* {
                             return static_cast<Application*>(s)->view_;
                           }),
                           self);
        }),
        this);
  }
  return ctx;
}

WebKitWebView* Application::create_web_view() {
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quorvane",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::quorvane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<Application*>(self)->on_script_message(value, reply);
                     return TRUE;
                   }),
                   this);

  std::string bridge_script(kBridgeScript);
  replace_all(bridge_script, "@TOKEN@", token_);
  replace_all(bridge_script, "@PULL@",
              std::string(kOrigin) + std::string(kBridgePathPrefix) + "pull/");
  std::vector<const std::string*> scripts{&bridge_script, &context_.suppression_script};
  const std::string probe(kStartProbeScript);
  if (report_first_ping_) scripts.push_back(&probe);
  for (const std::string* source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, automation_ ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Compositing through a software GL holds GL contexts and their buffers
  // (about 100 MiB in the web process) and draws no faster than without.
  // Driven by WebDriver, its screenshots stalled under load without
  // compositing, so automated runs keep WebKit's default.
  if (!gpu_ && !automation_)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
      "settings", settings, "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  const bool no_menus = context_.suppression.get(Override::kDefaultContextMenus) == false;
  if (no_menus) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType t, gpointer self) -> gboolean {
                     return static_cast<Application*>(self)->decide_policy(d, t);
                   }),
                   this);
  // window.open() never makes a second view; links go through the opener.
  g_signal_connect(
      view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
        auto* app = static_cast<Application*>(self);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr) {
          auto scopes =
              check_plugin_command("plugin:opener|open_url", CallOrigin{true, kWindowLabel});
          if (scopes && scope_allows(*scopes, ScopeValue::Kind::kUrl, uri, {}))
            (void)app->open_uri(uri, {});
        }
        return nullptr;
      }),
      this);
  // A new document: what was pending belonged to the page before it.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       auto* app = static_cast<Application*>(self);
                       (void)app->outbox_.take();
                       app->route_ = Route::kWaiting;
                       ++app->page_;
                     }
                   }),
                   this);
  // The page's process died: show the interface again rather than a blank window.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason, gpointer) {
                     logger().error("[shell] the web process ended; reloading the interface");
                     webkit_web_view_load_uri(v, std::string(kStartPage).c_str());
                   }),
                   nullptr);
  g_signal_connect(
      view, "permission-request",
      G_CALLBACK(+[](WebKitWebView* v, WebKitPermissionRequest* request, gpointer) -> gboolean {
        const char* uri = webkit_web_view_get_uri(v);
        const bool ours = uri != nullptr && is_app_uri(uri);
        if (ours && (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ||
                     WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))) {
          webkit_permission_request_allow(request);
        } else {
          webkit_permission_request_deny(request);
        }
        return TRUE;
      }),
      nullptr);
  return view;
}

gboolean Application::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    return FALSE;  // WebKit's default: go ahead
  }
  // Away from the application's origin: never in this window. A link the
  // user followed opens outside, if the opener's scope allows it.
  webkit_policy_decision_ignore(decision);
  const auto how = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    auto scopes = check_plugin_command("plugin:opener|open_url", CallOrigin{true, kWindowLabel});
    if (scopes && scope_allows(*scopes, ScopeValue::Kind::kUrl, uri, {})) (void)open_uri(uri, {});
  } else {
    logger().info("[shell] navigation away from the application refused");
  }
  return TRUE;
}

void Application::create_window() {
  window_ = GTK_WINDOW(gtk_application_window_new(gtk_app_));
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight);
  const auto& icon = default_window_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                               kIconSize, kIconSize * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, pixbuf);
  g_object_unref(pixbuf);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_unref(view_);
  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return on_close_requested(*static_cast<Application*>(self)) ? TRUE : FALSE;
                   }),
                   this);
  (void)restore_window_state();
}

// ---- the asset scheme and the bridge --------------------------------

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The development server's page pulls from another origin.
  if constexpr (kDevServerBuild)
    soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                std::string(kDevServerOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_text(WebKitURISchemeRequest* request, int status, std::string_view text) {
  GBytes* body = g_bytes_new(text.data(), text.size());
  finish(request, status, "text/plain", body);
  g_bytes_unref(body);
}

void Application::serve(WebKitURISchemeRequest* request) {
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view uri = raw_uri != nullptr ? raw_uri : "";
  const std::string path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
  if (!is_app_uri(uri)) return finish_text(request, 404, "not found");

  if (path.starts_with(kBridgePathPrefix)) {
    const std::string expected = std::string(kBridgePathPrefix) + "pull/" + token_;
    if (path != expected) return finish_text(request, 403, "forbidden");
    if (held_pull_ != nullptr) {
      // A new page took over; the old one's pull is answered empty.
      GBytes* empty = g_bytes_new(nullptr, 0);
      finish(held_pull_, 200, "application/octet-stream", empty);
      g_bytes_unref(empty);
      g_object_unref(held_pull_);
    }
    held_pull_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    // The page's first pull says its bridge is listening.
    if (route_ == Route::kWaiting) {
      if (extension_) return attach_ring();
      route_ = Route::kPull;
    }
    hand_over();
    return;
  }

  auto asset = context_.assets.serve(path);
  if (!asset) {
    logger().error("[assets] {}", asset.error().text);
    return finish_text(request, 500, asset.error().text);
  }
  auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, bytes);
  finish(request, 200, asset->content_type, body);
  g_bytes_unref(body);
}

void Application::attach_ring() {
  const int fd = ::dup(ring_->fd());
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  const std::string feed = "__QUORVANE_FRAMES_" + token_;
  GVariant* params = g_variant_new("(tsss)", static_cast<guint64>(ring_->size()), feed.c_str(),
                                   std::string(kOrigin).c_str(), std::string(kDevOrigin).c_str());
  struct Attach {
    Application* app;
    std::uint64_t page;
  };
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new_with_fd_list("attach", params, fds), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Attach> a(static_cast<Attach*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool ok =
            answer != nullptr && std::string_view(webkit_user_message_get_name(answer)) == "ok";
        if (answer != nullptr) g_object_unref(answer);
        if (error != nullptr) g_error_free(error);
        Application& app = *a->app;
        if (a->page != app.page_ || app.route_ != Route::kWaiting) return;
        if (!ok)
          logger().warn("[bridge] the web extension did not attach; frames go as pull answers");
        app.route_ = ok ? Route::kRing : Route::kPull;
        app.hand_over();
      },
      new Attach{this, page_});
  g_object_unref(fds);
}

// Frames of one message to the web extension: large enough that the
// per-message cost does not matter, small enough that the page starts on
// the first of a burst early.
constexpr std::size_t kBatchBytes = 1024 * 1024;
// Messages the web process may hold at once: one being read by the page,
// one waiting, so it never waits for us.
constexpr int kMaxInFlight = 2;

void Application::send_frames(std::string frames) {
  WebKitUserMessage* message = nullptr;
  if (auto at = ring_->place(frames)) {
    message = webkit_user_message_new("frames", g_variant_new("(tt)", static_cast<guint64>(*at),
                                                              static_cast<guint64>(frames.size())));
  } else {
    // One frame larger than the ring: carried in the message itself.
    auto* owned = new std::string(std::move(frames));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    message = webkit_user_message_new(
        "inline", g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE));
    g_bytes_unref(bytes);
  }
  in_ring_.push_back(message != nullptr &&
                     std::string_view(webkit_user_message_get_name(message)) == "frames");
  ++in_flight_;
  webkit_web_view_send_message_to_page(
      view_, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (answer != nullptr) g_object_unref(answer);
        auto* app = static_cast<Application*>(self);
        // Answers come in the order the messages went.
        if (app->in_ring_.front()) app->ring_->release();
        app->in_ring_.pop_front();
        --app->in_flight_;
        app->hand_over();
      },
      this);
}

void Application::hand_over() {
  if (route_ == Route::kRing) {
    while (in_flight_ < kMaxInFlight) {
      std::string frames = outbox_.take(kBatchBytes);
      if (frames.empty()) break;
      send_frames(std::move(frames));
    }
    return;
  }
  if (route_ != Route::kPull || held_pull_ == nullptr || outbox_.empty()) return;
  auto* frames = new std::string(outbox_.take());
  GBytes* body = g_bytes_new_with_free_func(
      frames->data(), frames->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      frames);
  WebKitURISchemeRequest* request = std::exchange(held_pull_, nullptr);
  finish(request, 200, "application/octet-stream", body);
  g_bytes_unref(body);
  g_object_unref(request);
}

void Application::on_script_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  const char* page = webkit_web_view_get_uri(view_);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  const bool first_call = report_first_ping_ && !reported_first_call_;
  if (first_call) reported_first_call_ = true;
  const bool probe = report_first_ping_ && message.find(R"("cmd":"ping")") != std::string::npos;
  if (probe) report_first_ping_ = false;
  auto answer = [this, reply, probe, first_call](std::string text) {
    on_main([this, reply, probe, first_call, text = std::move(text)] {
      if (!text.empty() && text.front() == 'x') {
        webkit_script_message_reply_return_error_message(reply, text.c_str() + 1);
      } else {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(jsc_, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      }
      webkit_script_message_reply_unref(reply);
      if (first_call) {
        std::fputs("quorvane: first call answered\n", stdout);
        std::fflush(stdout);
      }
      if (probe) {
        std::fputs("quorvane: first ping answered\n", stdout);
        std::fflush(stdout);
      }
    });
  };
  std::string page_uri = page != nullptr ? page : "";
  if (bridge_ == nullptr) {
    early_calls_.push_back({std::move(message), std::move(page_uri), std::move(answer)});
    return;
  }
  bridge_->handle(message, page_uri, std::move(answer));
}

// ---- exit, restart, window state ------------------------------------

void Application::exit_now(int code) {
  if (exiting_) return;  // the interface's exit and the watchdog may race
  exiting_ = true;
  (void)save_window_state();
  logger().info("[shell] exiting with {}", code);
  log::flush();
  ::_exit(code);
}

void Application::restart_now() {
  (void)save_window_state();
  log::flush();
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  ::execv("/proc/self/exe", args.data());
  logger().error("[shell] restart failed");
  exit_now(0);
}

Result<void> Application::save_window_state() {
  if (window_ == nullptr) return {};
  WindowState s;
  gtk_window_get_size(window_, &s.width, &s.height);
  gtk_window_get_position(window_, &s.x, &s.y);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const auto state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
  s.maximized = gtk_window_is_maximized(window_);
  s.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  s.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  s.decorated = gtk_window_get_decorated(window_);
  return write_window_state(folders_.app_config(), s);
}

Result<void> Application::restore_window_state() {
  if (window_ == nullptr) return {};
  auto s = read_window_state(folders_.app_config());
  if (!s) return tl::unexpected(s.error());
  if (!*s) return {};
  const WindowState& w = **s;
  if (w.width > 0 && w.height > 0) gtk_window_resize(window_, w.width, w.height);
  gtk_window_move(window_, w.x, w.y);
  gtk_window_set_decorated(window_, w.decorated);
  if (w.maximized) gtk_window_maximize(window_);
  if (w.fullscreen) gtk_window_fullscreen(window_);
  // A window saved hidden (quit from the tray) still opens: the user who
  // starts the program wants to see it.
  return {};
}

// ---- commands of a driven window -------------------------------------

void Application::add_test_commands() {
  // The stand-in for the title bar's close button, which a test cannot click.
  bridge_->add_test_command("test:close_window", [this](json::Value&, ScriptBridge::Answer answer) {
    on_main([this] { gtk_window_close(window_); });
    answer("onull");
  });
  bridge_->add_test_command("test:window_visible", [this](json::Value&,
                                                          ScriptBridge::Answer answer) {
    answer(window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)) ? "otrue" : "ofalse");
  });
  bridge_->add_test_command(
      "test:tray_menu", [this](json::Value& args, ScriptBridge::Answer answer) {
        on_tray_menu_event(args.value("id", std::string()), *this, quit_hooks());
        answer("onull");
      });
  // Sends `count` messages on channel `onEvent` from a pool thread: JSON
  // records {"n":i}, or with "output" set, Output records of `bytes` bytes.
  bridge_->add_test_command(
      "test:channel_burst", [this](json::Value& args, ScriptBridge::Answer answer) {
        auto it = args.find("onEvent");
        if (it == args.end() || !it->is_object() || !it->contains("__channel"))
          return answer("e\"no channel\"");
        const auto id = (*it)["__channel"].get<std::uint32_t>();
        const auto count = args.value("count", 0u);
        const bool output = args.value("output", false);
        // The same bytes as a JSON list, for comparing against the raw-byte
        // frames.
        const bool plain_json = args.value("plain_json", false);
        const auto bytes = args.value("bytes", 0u);
        auto channel = bridge::App(shell_, managed_).open_channel(id);
        tasks_->spawn([channel = std::move(channel), count, output, plain_json, bytes,
                       answer = std::move(answer)]() mutable {
          std::vector<std::uint8_t> data(bytes);
          for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
          for (unsigned i = 0; i < count; ++i) {
            std::string text;
            if (output && !plain_json) {
              (void)channel.send_output(data);
              continue;
            }
            if (output) {
              bridge::append_output_record(text, data);
            } else {
              text = "{\"n\":" + std::to_string(i) + "}";
            }
            if (auto r = channel.send(std::move(text)); !r) {
              std::string e = "e";
              json::append_string(e, r.error().text);
              return answer(std::move(e));
            }
          }
          answer("onull");
        });
      });
}

// ---- tray -----------------------------------------------------------

QuitHooks Application::quit_hooks() {
  QuitHooks hooks;
  hooks.emit = [this](std::string_view event) { emit(event, "null"); };
  hooks.exit = [this](int code) { exit(code); };
  hooks.watchdog = &quit_watchdog_;
  return hooks;
}

void Application::create_tray() {
  const auto icon_dir = folders_.app_cache();
  if (auto r = make_private_dir(icon_dir); !r) logger().warn("[tray] {}", r.error().text);
  const auto icon_path = icon_dir / "tray-icon.png";
  const auto& icon = default_window_icon();
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                               kIconSize, kIconSize * 4, nullptr, nullptr);
  gdk_pixbuf_save(pixbuf, icon_path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);

  GtkWidget* menu = gtk_menu_new();
  for (auto [id, label] : {std::pair{kMenuShow, kMenuShowLabel}, {kMenuQuit, kMenuQuitLabel}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(label).c_str());
    g_object_set_data_full(G_OBJECT(item), "quorvane-id", g_strdup(std::string(id).c_str()),
                           g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* it, gpointer self) {
                       auto* app = static_cast<Application*>(self);
                       const char* item_id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(it), "quorvane-id"));
                       on_tray_menu_event(item_id, *app, app->quit_hooks());
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  tray_ = app_indicator_new(std::string(kIdentifier).c_str(), icon_path.c_str(),
                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_menu(tray_, GTK_MENU(menu));
  app_indicator_set_status(tray_, APP_INDICATOR_STATUS_ACTIVE);
  // The indicator protocol delivers no click on the icon itself, only the
  // menu; on_tray_icon_event stays for hosts that report clicks.
}

// ---- desktop plugins -------------------------------------------------

Result<void> Application::open_uri(const std::string& uri, const std::optional<std::string>& with) {
  GError* error = nullptr;
  gboolean ok = FALSE;
  if (with) {
    GAppInfo* info = g_app_info_create_from_commandline(with->c_str(), nullptr,
                                                        G_APP_INFO_CREATE_SUPPORTS_URIS, &error);
    if (info != nullptr) {
      GList* uris = g_list_append(nullptr, const_cast<char*>(uri.c_str()));
      ok = g_app_info_launch_uris(info, uris, nullptr, &error);
      g_list_free(uris);
      g_object_unref(info);
    }
  } else {
    ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  }
  if (!ok) {
    std::string text = error != nullptr ? error->message : "cannot open";
    if (error != nullptr) g_error_free(error);
    return fail(text);
  }
  return {};
}

Result<void> Application::reveal(const std::vector<std::string>& paths) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& p : paths) {
    char* u = g_filename_to_uri(p.c_str(), nullptr, nullptr);
    if (u != nullptr) {
      g_variant_builder_add(&uris, "s", u);
      g_free(u);
    }
  }
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(
      g_application_get_dbus_connection(G_APPLICATION(gtk_app_)), "org.freedesktop.FileManager1",
      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (r != nullptr) {
    g_variant_unref(r);
    return {};
  }
  g_error_free(error);
  // No file manager service: open the folder of the first item.
  if (paths.empty()) return {};
  return open_uri("file://" + std::filesystem::path(paths.front()).parent_path().string(), {});
}

struct DialogCall {
  bridge::Reply reply;
  bool multiple = false;
};

void Application::open_dialog(const json::Value& options, bridge::Reply reply) {
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  const std::string title =
      options.value("title", std::string(directory ? "Choose a folder" : "Open"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), it->get<std::string>().c_str());
  }
  if (auto it = options.find("filters"); it != options.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
        for (const auto& e : *ext) {
          if (e.is_string())
            gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
  }
  auto* call = new DialogCall{std::move(reply), multiple};
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                     auto* c =
                         static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
                     if (response != GTK_RESPONSE_ACCEPT) {
                       c->reply.ok(nullptr);
                     } else {
                       json::Value paths = json::Value::array();
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* f = files; f != nullptr; f = f->next) {
                         paths.push_back(static_cast<char*>(f->data));
                         g_free(f->data);
                       }
                       g_slist_free(files);
                       if (c->multiple)
                         c->reply.ok(paths);
                       else
                         c->reply.ok(paths.empty() ? json::Value() : paths.front());
                     }
                     g_object_unref(d);
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Application::save_dialog(const json::Value& options, bridge::Reply reply) {
  const std::string title = options.value("title", std::string("Save"));
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  if (auto it = options.find("defaultPath"); it != options.end() && it->is_string()) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), it->get<std::string>().c_str());
  }
  auto* call = new DialogCall{std::move(reply), false};
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer) {
                     auto* c =
                         static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
                     char* name = response == GTK_RESPONSE_ACCEPT
                                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))
                                      : nullptr;
                     c->reply.ok(name != nullptr ? json::Value(std::string(name)) : json::Value());
                     g_free(name);
                     g_object_unref(d);
                   }),
                   nullptr);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Application::message_dialog(const json::Value& options, bridge::Reply reply) {
  const std::string text = options.value("message", std::string());
  const std::string title = options.value("title", std::string(kWindowTitle));
  GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* call = new DialogCall{std::move(reply), false};
  g_object_set_data_full(G_OBJECT(dialog), "quorvane-call", call,
                         [](gpointer p) { delete static_cast<DialogCall*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer) {
                     auto* c =
                         static_cast<DialogCall*>(g_object_get_data(G_OBJECT(d), "quorvane-call"));
                     c->reply.ok(response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   nullptr);
  gtk_widget_show(dialog);
}

void Application::notify(const std::string& title, const std::string& body) {
  GNotification* n = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(n, body.c_str());
  g_application_send_notification(G_APPLICATION(gtk_app_), nullptr, n);
  g_object_unref(n);
}

// The context is built on a thread of its own with a large stack, as the
// generated parts of it may recurse deeply.
constexpr std::size_t kContextStackBytes = 8u * 1024 * 1024;

struct ContextJob {
  std::unique_ptr<AppContext> context;
  bool failed = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    auto ctx = std::make_unique<AppContext>();
    ctx->suppression_script = build_suppression_script(ctx->suppression);
    if (ctx->assets.find("/index.html") == nullptr) throw std::runtime_error("no index document");
    job->context = std::move(ctx);
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

int run_application(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool automation = false;
  bool report_first_ping = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") automation = true;
    if (args[i] == "--report-first-ping") report_first_ping = true;
  }

  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fputs("failed to setup app: generated context failed during creation\n", stderr);
    return 101;
  }
  // The application lives until the process ends; exits leave through _exit.
  auto* app =
      new Application(std::move(*job.context), automation, report_first_ping, std::move(args));
  return app->run();
}

}  // namespace quorvane::shell
