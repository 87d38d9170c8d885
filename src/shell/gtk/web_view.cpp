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

#include "web_view.hpp"

#include <vector>

#include "log/log.hpp"
#include "shell/config.hpp"
#include "shell/desktop_font.hpp"
#include "shell/grants.hpp"
#include "shell/script_bridge.hpp"

namespace quorvane::shell {
extern const char* const kBridgeScript;  // generated from js/bridge.js

namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// The family of the desktop's interface font (GtkSettings:gtk-font-name),
// "" when GTK names none.
std::string desktop_font_families() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return "";
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name == nullptr) return "";
  PangoFontDescription* font = pango_font_description_from_string(name);
  g_free(name);
  const char* family = pango_font_description_get_family(font);
  std::string families = family != nullptr ? family : "";
  pango_font_description_free(font);
  return families;
}

// WebKit's warning when GDK gives it no GL.
constexpr const char* kGlOffWarning =
    "Disabled hardware acceleration because GTK failed to initialize GL";

// Start-up benchmark only: once the interface's main screen is in the
// document, ping after the next frame, so the ping's answer marks the
// main screen on screen. The ping carries the page's stages (its clock's
// milliseconds) for the benchmark's timeline.
constexpr std::string_view kStartProbeScript = R"JS((() => {
  const marks = { 'document-start': performance.now() };
  const shown = () => document.querySelector('[data-screen="main"]') !== null;
  const ping = () =>
    requestAnimationFrame(() => {
      marks['main-frame'] = performance.now();
      const nav = performance.getEntriesByType('navigation')[0];
      if (nav) {
        marks['document-received'] = nav.responseEnd;
        marks['dom-interactive'] = nav.domInteractive;
        marks['dom-content-loaded'] = nav.domContentLoadedEventStart;
      }
      // The interface's own stages, named where it reaches them.
      for (const m of performance.getEntriesByType('mark')) marks[m.name] = m.startTime;
      window.__QUORVANE__.invoke('ping', { marks, now: performance.now() });
    });
  const watch = new MutationObserver(() => {
    const root = document.getElementById('root');
    if (root && root.firstChild && marks['first-render'] === undefined) marks['first-render'] = performance.now();
    if (!shown()) return;
    marks['main-screen'] = performance.now();
    watch.disconnect();
    ping();
  });
  watch.observe(document, { childList: true, subtree: true });
})();)JS";

// Records the user's key presses as the display delivers them to the view;
// WebKit sees them after this, the page after WebKit.
gboolean record_user_input(GdkEvent* event, UserInputLedger& ledger) {
  if (event->type == GDK_KEY_PRESS) {
    const guint key = event->key.keyval;
    const bool chord =
        (event->key.state & (GDK_CONTROL_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
    ledger.key_pressed(chord && (key == GDK_KEY_s || key == GDK_KEY_S),
                       UserInputLedger::Clock::now());
  }
  return FALSE;
}

}  // namespace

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

std::string pull_path(std::string_view frames_key) {
  // Built by appending: GCC 12 at -O2 falsely warns (-Warray-bounds) on the
  // sum of a moved string and a literal.
  std::string path(kBridgePathPrefix);
  path += "pull/";
  path += frames_key;
  return path;
}

std::string feed_name(std::string_view frames_key) {
  return "__QUORVANE_FRAMES_" + std::string(frames_key);
}

bool may_open_outside(const std::string& uri) {
  auto scopes = check_plugin_command("plugin:opener|open_url", CallOrigin{true, kWindowLabel});
  return scopes && scope_allows(*scopes, ScopeValue::Kind::kUrl, uri, {});
}

WebView::WebView(const Folders& folders, WebViewOptions options, WebViewHooks hooks)
    : options_(std::move(options)), hooks_(std::move(hooks)) {
  context_ = create_context(folders);
  view_ = create_view();
  g_object_ref_sink(view_);
}

void WebView::load_start_page() {
  webkit_web_view_load_uri(view_, std::string(kStartPage).c_str());
}

WebKitWebContext* WebView::create_context(const Folders& folders) {
  for (const auto& dir : {folders.web_data(), folders.web_cache()}) {
    if (auto r = make_private_dir(dir); !r) logger().warn("[shell] {}", r.error().text);
  }
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", folders.web_data().c_str(),
                                      "base-cache-directory", folders.web_cache().c_str(), nullptr);
  // Without GL on purpose (GDK was told so as the display opened), WebKit's
  // warning that GTK "failed" to give it GL says nothing true: it is dropped,
  // every other message of the moment passes.
  const guint quiet =
      !options_.without_gl()
          ? 0
          : g_log_set_handler(
                nullptr, G_LOG_LEVEL_WARNING,
                [](const gchar* domain, GLogLevelFlags level, const gchar* text, gpointer) {
                  if (!g_str_has_prefix(text, kGlOffWarning))
                    g_log_default_handler(domain, level, text, nullptr);
                },
                nullptr);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  if (quiet != 0) g_log_remove_handler(nullptr, quiet);
  g_object_unref(data);
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (options_.extension_dir)
    webkit_web_context_set_web_extensions_directory(ctx, options_.extension_dir->c_str());

  webkit_web_context_register_uri_scheme(
      ctx, std::string(kScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<WebView*>(self)->hooks_.serve(request);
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
  return ctx;
}

WebKitWebView* WebView::create_view() {
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quorvane",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::quorvane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<WebView*>(self)->hooks_.script_message(value, reply);
                     return TRUE;
                   }),
                   this);

  std::string bridge_script(kBridgeScript);
  replace_all(bridge_script, "@TOKEN@", options_.token);
  replace_all(bridge_script, "@PULL@", std::string(kOrigin) + pull_path(options_.frames_key));
  replace_all(bridge_script, "@FEED@", feed_name(options_.frames_key));
  std::vector<const std::string*> scripts{&bridge_script, options_.suppression_script};
  const std::string probe(kStartProbeScript);
  if (options_.start_probe) scripts.push_back(&probe);
  for (const std::string* source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  if (const auto font = desktop_font_style(desktop_font_families()); !font.empty()) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(font.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content_, sheet);
    webkit_user_style_sheet_unref(sheet);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.automation ? TRUE : FALSE);
  // The interface's copy and paste; the web extension takes the clipboard
  // from every other frame before its scripts run.
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Compositing through a software GL holds GL contexts and their buffers
  // (about 100 MiB in the web process) and draws slower than without: a
  // frame of the window takes longer than the display's.
  if (options_.without_gl())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, "settings",
      settings, "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  if (options_.suppression->get(Override::kDefaultContextMenus) == false) {
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* e, gpointer self) {
                     return record_user_input(e, static_cast<WebView*>(self)->user_input_);
                   }),
                   this);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType t, gpointer self) -> gboolean {
                     return static_cast<WebView*>(self)->decide_policy(d, t);
                   }),
                   this);
  // window.open() never makes a second view; links go through the opener.
  g_signal_connect(
      view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri != nullptr && may_open_outside(uri))
          static_cast<WebView*>(self)->hooks_.open_outside(uri);
        return nullptr;
      }),
      this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event == WEBKIT_LOAD_COMMITTED)
                       static_cast<WebView*>(self)->hooks_.committed();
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

gboolean WebView::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  const auto how = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    // A followed link to one of our own addresses (a relative link in a
    // document) would load the interface again in its place and lose every
    // unsaved buffer; the interface itself never navigates by links.
    const char* shown = webkit_web_view_get_uri(view_);
    const auto page_of = [](std::string_view u) { return u.substr(0, u.find('#')); };
    if (how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && is_app_uri(uri) &&
        (shown == nullptr || page_of(shown) != page_of(uri))) {
      webkit_policy_decision_ignore(decision);
      logger().info("[shell] a link to the application's own origin was not followed");
      return TRUE;
    }
    return FALSE;  // WebKit's default: go ahead
  }
  // Away from the application's origin: never in this window. A link the
  // user followed opens outside, if the opener's scope allows it.
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    if (may_open_outside(uri)) hooks_.open_outside(uri);
  } else {
    logger().info("[shell] navigation away from the application refused");
  }
  return TRUE;
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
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

}  // namespace quorvane::shell
