#pragma once
// The web view of window "main": its web context (data folders, the asset
// scheme, the page extension, permissions), the user content (the bridge's
// script and message handler, the suppression script) and the navigation
// rules. What it cannot decide alone it hands to its owner through
// WebViewHooks. Main thread only.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/folders.hpp"
#include "shell/suppression.hpp"
#include "shell/user_input.hpp"

namespace quorvane::shell {

struct WebViewHooks {
  // A request of the application's scheme (assets and the bridge's pulls).
  std::function<void(WebKitURISchemeRequest*)> serve;
  // A call from the page's bridge script.
  std::function<void(JSCValue*, WebKitScriptMessageReply*)> script_message;
  // A new document: what was pending belongs to the page before it.
  std::function<void()> committed;
  // A link to open outside the program, already allowed by the opener's scope.
  std::function<void(const std::string& uri)> open_outside;
};

struct WebViewOptions {
  std::string token;       // the bridge's call secret, put into its script
  std::string frames_key;  // names the pull address and the frames function
  const std::string* suppression_script = nullptr;
  const SuppressionBuilder* suppression = nullptr;
  bool automation = false;             // developer extras
  bool gpu = false;                    // a GPU render node: composited drawing
  bool composite_without_gpu = false;  // WebKit's default compositing regardless
  // Neither: the view draws without GL contexts.
  [[nodiscard]] bool without_gl() const { return !gpu && !composite_without_gpu; }
  bool start_probe = false;                            // the start-up benchmark's ping
  std::optional<std::filesystem::path> extension_dir;  // the page extension's folder
};

class WebView {
 public:
  WebView(const Folders& folders, WebViewOptions options, WebViewHooks hooks);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  [[nodiscard]] WebKitWebContext* context() const { return context_; }
  // Held (floating reference sunk) until the window takes it.
  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] const char* uri() const { return webkit_web_view_get_uri(view_); }
  // The user's presses on the view, recorded before WebKit handles them.
  [[nodiscard]] UserInputLedger& user_input() { return user_input_; }
  void load_start_page();

 private:
  WebKitWebContext* create_context(const Folders& folders);
  WebKitWebView* create_view();
  gboolean decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  WebViewOptions options_;
  WebViewHooks hooks_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
  UserInputLedger user_input_;
};

// The folder of the page extension: beside the program in a build tree,
// under lib/quorvane/ of an installed one.
std::optional<std::filesystem::path> web_extension_dir();

// Answers a scheme request with `body`, never cached.
void finish(WebKitURISchemeRequest* request, int status, std::string_view type, GBytes* body);
void finish_text(WebKitURISchemeRequest* request, int status, std::string_view text);

// Where the page pulls frames, and the page function the extension feeds.
std::string pull_path(std::string_view frames_key);
std::string feed_name(std::string_view frames_key);

// May a link to `uri` open outside the program (the opener's scope)?
bool may_open_outside(const std::string& uri);

}  // namespace quorvane::shell
