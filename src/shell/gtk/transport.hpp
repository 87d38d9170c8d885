#pragma once
// The bridge's transport in the window: the page's calls in (script
// messages, held until the native start-up is done) and the outbox's frames
// out, through the page extension's shared ring or, without it, as the
// answers to the page's pulls. Main thread only, except outbox().

#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/frame_ring.hpp"
#include "shell/outbox.hpp"
#include "shell/script_bridge.hpp"

namespace quorvane::shell {

class Transport {
 public:
  // `report_first_ping`: the start-up benchmark's lines on stdout.
  Transport(std::string token, bool report_first_ping);
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Makes the shared ring; false (frames go as pull answers) when it cannot.
  bool use_extension();
  void attach_view(WebKitWebView* view) { view_ = view; }
  // Calls wait until the bridge is there; then those waiting go, in order.
  void set_bridge(ScriptBridge* bridge);

  [[nodiscard]] const std::string& token() const { return token_; }
  [[nodiscard]] const std::string& frames_key() const { return frames_key_; }
  Outbox& outbox() { return outbox_; }

  void on_call(JSCValue* value, WebKitScriptMessageReply* reply);
  // A request under the bridge's path of the scheme.
  void on_pull(WebKitURISchemeRequest* request, const std::string& path);
  // A new document: frames pending for the old one are dropped.
  void on_committed();

 private:
  void hand_over();
  void attach_ring();
  void send_frames(std::string frames);

  std::string token_;
  std::string frames_key_ = random_token();
  bool report_first_ping_;
  bool reported_first_call_ = false;
  Outbox outbox_;
  WebKitWebView* view_ = nullptr;
  ScriptBridge* bridge_ = nullptr;
  struct EarlyCall {
    std::string message;
    std::string page;
    ScriptBridge::Answer answer;
  };
  std::vector<EarlyCall> early_calls_;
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
};

}  // namespace quorvane::shell
