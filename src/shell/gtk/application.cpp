// The application: its start-up, window "main", its life cycle and its
// exit. The web view, the transport, the desktop functions with the tray
// and the automation hooks are parts of their own beside this file.
//
// Threads: every GTK and WebKit call is made on the main thread. Command
// tasks answer from pool threads; their answers, channel messages and
// events are handed to the main loop through g_main_context_invoke. The
// native start-up (app::setup) runs once on a thread of its own, beside the
// web process's start, and hands its result over the same way.

#include "shell/application.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/panic.hpp"
#include "app/required_update.hpp"
#include "app/setup.hpp"
#include "app/store_trouble.hpp"
#include "app/updater.hpp"
#include "automation.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "catalogue/catalogue.hpp"
#include "commands/mcp.hpp"
#include "commands/updates.hpp"
#include "desktop.hpp"
#include "json/json.hpp"
#include "log/log.hpp"
#include "main_thread.hpp"
#include "shell/assets.hpp"
#include "shell/children.hpp"
#include "shell/config.hpp"
#include "shell/folders.hpp"
#include "shell/lifecycle.hpp"
#include "shell/plugins.hpp"
#include "shell/rendering.hpp"
#include "shell/script_bridge.hpp"
#include "shell/suppression.hpp"
#include "shell/window_state.hpp"
#include "start_marks.hpp"
#include "transport.hpp"
#include "unresponsive_offer.hpp"
#include "web_view.hpp"

namespace quorvane::shell {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

static_assert(app::kAppVersion == kVersion, "the updater compares against the shell's version");

// The required-update question, on the main thread; true only for "Install".
bool ask_install(const std::string& title, const std::string& message) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_CANCEL, "Install",
                         GTK_RESPONSE_OK, nullptr);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

// The question about a local.db that cannot be opened, on the main thread.
// Closing it is quitting: the file is changed only on the explicit answer.
app::StoreAnswer ask_about_store(const app::StoreQuestion& question) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(app::kStoreQuestionTitle).c_str());
  // With mnemonics: Alt+Q, Alt+M.
  gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + std::string(app::kQuitButton)).c_str(),
                        GTK_RESPONSE_CANCEL);
  if (question.can_move_aside)
    gtk_dialog_add_button(GTK_DIALOG(dialog), ("_" + std::string(app::kMoveAsideButton)).c_str(),
                          GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK ? app::StoreAnswer::kMoveAside : app::StoreAnswer::kQuit;
}

// Runs `ask` on the main thread and waits for its answer.
template <class T, class F>
T on_main_and_wait(F ask) {
  std::promise<T> answer;
  auto asked = answer.get_future();
  on_main([&] { answer.set_value(ask()); });
  return asked.get();
}

// Everything fixed at build time, made once before the window exists.
struct AppContext {
  AssetTable assets = embedded_assets();
  SuppressionBuilder suppression = program_suppression();
  std::string suppression_script;
};

// The command line's switches, all for tests and benchmarks.
struct LaunchFlags {
  bool automation = false;  // WebDriver on the view, the `test:` commands
  // Automated windows keep compositing without a GPU (their screenshots
  // stalled under load without it); this draws as a user's window would.
  bool draw_as_user = false;
  bool report_first_ping = false;  // the start-up benchmark's ping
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
  Application(AppContext context, LaunchFlags flags, std::vector<std::string> argv)
      : context_(std::move(context)),
        flags_(flags),
        argv_(std::move(argv)),
        folders_(folders_from_environment()),
        transport_(random_token(), flags.report_first_ping),
        desktop_(folders_, [this] { return window_; }) {}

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
  [[nodiscard]] bool minimized() const override {
    GdkWindow* gdk = window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
    return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }

  // Platform
  Result<void> open_uri(const std::string& uri) override { return desktop_.open_uri(uri); }
  Result<void> reveal(const std::vector<std::string>& paths) override {
    return desktop_.reveal(paths);
  }
  void open_dialog(const json::Value& options, bridge::Reply reply) override {
    desktop_.open_dialog(options, std::move(reply));
  }
  void save_dialog(const json::Value& options, bridge::Reply reply) override {
    desktop_.save_dialog(options, std::move(reply));
  }
  void message_dialog(const json::Value& options, bridge::Reply reply) override {
    desktop_.message_dialog(options, std::move(reply));
  }
  void notify(const std::string& title, const std::string& body) override {
    desktop_.notify(title, body);
  }
  void read_clipboard_text(std::function<void(std::optional<std::string>)> done) override {
    desktop_.read_clipboard_text(std::move(done));
  }
  void emit(std::string_view event, std::string payload_json) override {
    transport_.outbox().event(event, payload_json);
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

  bool take_user_save_keys() override {
    return web_view_ && web_view_->user_input().take_save_keys(UserInputLedger::Clock::now());
  }

  Transport& transport() { return transport_; }

 private:
  static void on_activate(GtkApplication*, gpointer self);
  void activate();
  void start_setup();
  void setup_done(tl::expected<app::SetupResult, app::SetupFailure> started);
  void show_when_ready();
  void create_window();
  void serve(WebKitURISchemeRequest* request);
  void exit_now(int code);
  void restart_now();
  void end_started();
  QuitHooks quit_hooks();

  AppContext context_;
  AssetWarmup warm_{context_.assets};
  LaunchFlags flags_;
  std::vector<std::string> argv_;
  Folders folders_;
  Transport transport_;
  Desktop desktop_;
  std::unique_ptr<WebView> web_view_;
  GtkApplication* gtk_app_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::unique_ptr<UnresponsiveOffer> unresponsive_offer_;

  // Read at start, before an install could replace our executable.
  app::UpdaterConfig update_config_ = app::updater_config();
  std::shared_ptr<WindowShell> shell_;
  std::shared_ptr<bridge::ManagedState> managed_ = std::make_shared<bridge::ManagedState>();
  std::shared_ptr<runtime::TaskPool> tasks_ = std::make_shared<runtime::TaskPool>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::unique_ptr<PluginHost> plugins_;
  // The native start-up (app::setup) runs on its own thread while the web
  // view loads. Until it is done there is no bridge_: the page's calls wait
  // in the transport, and the window stays hidden.
  std::thread setup_thread_;
  std::unique_ptr<ScriptBridge> bridge_;
  bool activated_ = false;
  bool shown_ = false;
  bool exiting_ = false;
  // Last member: its thread stops before anything it could call is gone.
  QuitWatchdog quit_watchdog_{[this](int code) { exit(code); }};
};

Result<void> WindowShell::channel_message(std::uint32_t channel, std::uint64_t index,
                                          std::string json_text) {
  app_.transport().outbox().message(channel, index, json_text, !on_main_thread());
  return {};
}
Result<void> WindowShell::channel_output(std::uint32_t channel, std::uint64_t index,
                                         std::vector<std::uint8_t> bytes) {
  app_.transport().outbox().output(channel, index, bytes, !on_main_thread());
  return {};
}
void WindowShell::channel_end(std::uint32_t channel, std::uint64_t count) {
  app_.transport().outbox().end(channel, count);
}
void WindowShell::emit(std::string_view event, std::string payload_json) {
  app_.emit(event, std::move(payload_json));
}
void WindowShell::exit(int code) { app_.exit(code); }
void WindowShell::restart() { app_.restart(); }

// ---- start-up ---------------------------------------------------------

int Application::run() {
  if (auto r = make_private_dir(folders_.app_log()); r) {
    if (auto f = log::init_file(folders_.app_log()); !f)
      logger().warn("[shell] no log file: {}", f.error().text);
  }
  shell_ = std::make_shared<WindowShell>(*this);
  plugins_ = std::make_unique<PluginHost>(*this, folders_);

  // The web process takes longest to start, so it is started first: the
  // display, then the web view loading the interface, and only then the
  // session bus and the native start-up, which overlap with it.
  WebViewOptions options;
  options.gpu = has_render_node();
  options.composite_without_gpu = flags_.automation && !flags_.draw_as_user;
  // Without GL for the view, nothing in this process or the web process
  // draws with it.
  std::optional<GlOff> gl_off;
  if (options.without_gl()) gl_off.emplace();
  gtk_init(nullptr, nullptr);
  start_mark("display");
  options.token = transport_.token();
  options.frames_key = transport_.frames_key();
  options.suppression_script = &context_.suppression_script;
  options.suppression = &context_.suppression;
  options.automation = flags_.automation;
  options.start_probe = flags_.report_first_ping;
  if (auto dir = web_extension_dir()) {
    if (transport_.use_extension()) options.extension_dir = dir;
  } else {
    logger().warn("[bridge] no web extension beside the program; frames go as pull answers");
  }
  WebViewHooks hooks;
  hooks.serve = [this](WebKitURISchemeRequest* request) { serve(request); };
  hooks.script_message = [this](JSCValue* value, WebKitScriptMessageReply* reply) {
    transport_.on_call(value, reply);
  };
  hooks.committed = [this] { transport_.on_committed(); };
  hooks.open_outside = [this](const std::string& uri) { (void)open_uri(uri); };
  web_view_ = std::make_unique<WebView>(folders_, std::move(options), std::move(hooks));
  transport_.attach_view(web_view_->view());
  if (flags_.automation) allow_automation(web_view_->context(), web_view_->view());
  web_view_->load_start_page();
  gl_off.reset();  // the web process has started with it
  start_mark("page-requested");
  if (flags_.report_first_ping) {
    g_signal_connect(web_view_->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                       if (event == WEBKIT_LOAD_COMMITTED) start_mark("page-committed");
                       if (event == WEBKIT_LOAD_FINISHED) start_mark("page-loaded");
                     }),
                     nullptr);
  }

  gtk_app_ = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_DEFAULT_FLAGS);
  desktop_.set_application(gtk_app_);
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
    start_mark("setup-started");
    const auto ask_install_on_main = [](const std::string& title, const std::string& message) {
      return on_main_and_wait<bool>([&] { return ask_install(title, message); });
    };
    // A local.db that cannot be opened is the user's to decide on; under
    // automation nobody is there to answer, and start-up ends saying why.
    app::AskAboutStore ask;
    if (!flags_.automation)
      ask = [this, ask_install_on_main](const app::StoreTrouble& trouble) {
        if (trouble.kind == app::StoreTroubleKind::kNewerBuild) {
          // The newer release may open the data: offered first, when the
          // feed has one; either answer ends the program.
          bool asked = false;
          (void)app::required_update_gate(
              update_config_, std::string(app::kSchemaTooNewReason),
              [&](const std::string& title, const std::string& message) {
                asked = true;
                return ask_install_on_main(title, message);
              });
          if (asked) return app::StoreAnswer::kQuit;
        }
        const auto question = app::store_question(trouble);
        return on_main_and_wait<app::StoreAnswer>([&] { return ask_about_store(question); });
      };
    auto started = app::setup(
        app::process_env(),
        [shell = shell_](std::string_view event, std::string payload) {
          shell->emit(event, std::move(payload));
        },
        ask);
    if (!started && started.error().schema_too_new && !ask) {
      // The newer release may open the data: offer it, then end whatever
      // the answer.
      (void)app::required_update_gate(update_config_, std::string(app::kSchemaTooNewReason),
                                      ask_install_on_main);
    }
    start_mark("setup-done");
    on_main([this, started = std::move(started)]() mutable { setup_done(std::move(started)); });
  });
}

void Application::setup_done(tl::expected<app::SetupResult, app::SetupFailure> started) {
  if (!started) {
    // Nothing has been shown; the process ends as if it never got further.
    logger().error("[setup] {}", started.error().message);
    log::flush();
    end_children();
    ::_exit(started.error().exit_code);
  }
  app::install_panic_hook(started->state->db);
  managed_->manage(started->state);
  managed_->manage(started->monitor);
  managed_->manage(started->server);
  managed_->manage(std::make_shared<commands::UpdaterState>(update_config_));
  dispatcher_ = std::make_unique<bridge::Dispatcher>(catalogue::command_table(),
                                                     bridge::App(shell_, managed_), tasks_);
  bridge_ = std::make_unique<ScriptBridge>(transport_.token(), *dispatcher_, *plugins_);
  if (flags_.automation) {
    AutomationTarget target;
    target.close_window = [this] { gtk_window_close(window_); };
    target.window_visible = [this] {
      return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
    };
    target.tray_shown = [this] { return desktop_.tray_shown(); };
    target.chooser_folder = [this] { return desktop_.chooser_folder(); };
    target.tray_menu = [this](std::string_view id) { on_tray_menu_event(id, *this, quit_hooks()); };
    target.open_channel = [this](std::uint32_t id) {
      return bridge::App(shell_, managed_).open_channel(id);
    };
    target.tasks = tasks_;
    add_test_commands(*bridge_, std::move(target));
  }
  show_when_ready();
  transport_.set_bridge(bridge_.get());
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
  start_mark("window-shown");
  desktop_.create_tray(
      [this](std::string_view id) { on_tray_menu_event(id, *this, quit_hooks()); });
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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_->view()));
  g_object_unref(web_view_->view());
  unresponsive_offer_ = std::make_unique<UnresponsiveOffer>(web_view_->view(), window_);
  g_signal_connect(
      window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
        auto* app = static_cast<Application*>(self);
        return on_close_requested(*app, app->desktop_.tray_shown(), app->quit_hooks()) ? TRUE
                                                                                       : FALSE;
      }),
      this);
  (void)restore_window_state();
}

// The application's scheme: the embedded interface, and the bridge's pulls.
void Application::serve(WebKitURISchemeRequest* request) {
  const char* raw_uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view uri = raw_uri != nullptr ? raw_uri : "";
  const std::string path = raw_path != nullptr && raw_path[0] != '\0' ? raw_path : "/";
  if (!is_app_uri(uri)) return finish_text(request, 404, "not found");
  if (path.starts_with(kBridgePathPrefix)) return transport_.on_pull(request, path);

  auto asset = context_.assets.serve(path, &warm_);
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

// ---- quit, exit, restart, window state --------------------------------

QuitHooks Application::quit_hooks() {
  QuitHooks hooks;
  hooks.emit = [this](std::string_view event) { emit(event, "null"); };
  hooks.exit = [this](int code) { exit(code); };
  hooks.watchdog = &quit_watchdog_;
  return hooks;
}

void Application::exit_now(int code) {
  if (exiting_) return;  // the interface's exit and the watchdog may race
  exiting_ = true;
  (void)save_window_state();
  logger().info("[shell] exiting with {}", code);
  end_started();
  log::flush();
  ::_exit(code);
}

// The MCP servers by their stop road, then the web processes and the panes'
// shells: what the program started ends with it, not after it. The servers'
// group guards cover the roads that run no code of ours (a kill -9).
void Application::end_started() {
  if (auto state = managed_->get<app::AppState>()) commands::stop_all_mcp_servers(*state);
  end_children();
}

void Application::restart_now() {
  (void)save_window_state();
  end_started();
  log::flush();
  std::vector<char*> args;
  for (auto& a : argv_) args.push_back(a.data());
  args.push_back(nullptr);
  // Not /proc/self/exe: after an install that names the replaced file.
  const auto exe = app::self_executable();
  ::execv(exe.c_str(), args.data());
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
  LaunchFlags flags;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--automation") flags.automation = true;
    if (args[i] == "--draw-as-user") flags.draw_as_user = true;
    if (args[i] == "--report-first-ping") flags.report_first_ping = true;
  }
  start_marks_on() = flags.report_first_ping;
  start_mark("main");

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
  start_mark("context-built");
  // The application lives until the process ends; exits leave through _exit.
  auto* app = new Application(std::move(*job.context), flags, std::move(args));
  return app->run();
}

}  // namespace quorvane::shell
