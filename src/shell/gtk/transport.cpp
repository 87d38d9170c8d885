#include "transport.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdio>

#include "json/json.hpp"
#include "log/log.hpp"
#include "main_thread.hpp"
#include "shell/config.hpp"
#include "start_marks.hpp"
#include "web_view.hpp"

namespace quorvane::shell {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::shell"); }

// The shared ring of the web extension: room for the batches in flight and
// some slack for wrapping.
constexpr std::size_t kRingBytes = 4u * 1024 * 1024;
// Frames of one message to the web extension: large enough that the
// per-message cost does not matter, small enough that the page starts on
// the first of a burst early.
constexpr std::size_t kBatchBytes = 1024 * 1024;
// Messages the web process may hold at once: one being read by the page,
// one waiting, so it never waits for us.
constexpr int kMaxInFlight = 2;

// The start-up probe's ping carries the page's own marks, in milliseconds
// of the page's clock, with that clock's reading when it was sent: placed
// on our clock as if the message took no time.
void mark_page_stages(const std::string& message) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) return;
  const auto args = parsed->find("args");
  if (args == parsed->end() || !args->is_object()) return;
  const auto sent = args->find("now");
  const auto marks = args->find("marks");
  if (sent == args->end() || !sent->is_number() || marks == args->end() || !marks->is_object())
    return;
  const double received = monotonic_ms();
  for (const auto& [name, at] : marks->items()) {
    if (at.is_number())
      start_mark("page:" + name, received - (sent->get<double>() - at.get<double>()));
  }
}

}  // namespace

Transport::Transport(std::string token, bool report_first_ping)
    : token_(std::move(token)),
      report_first_ping_(report_first_ping),
      outbox_([this] { on_main([this] { hand_over(); }); }, kMaxPendingBytes,
              [](std::uint32_t channel) {
                logger().warn(
                    "[bridge] the interface is behind on channel {}; its output waits for it",
                    channel);
              }) {}

bool Transport::use_extension() {
  auto ring = FrameRing::create(kRingBytes);
  if (!ring) {
    logger().warn("[bridge] {}", ring.error().text);
    return false;
  }
  ring_ = std::move(*ring);
  return true;
}

void Transport::set_bridge(ScriptBridge* bridge) {
  bridge_ = bridge;
  for (auto& call : std::exchange(early_calls_, {}))
    bridge_->handle(call.message, call.page, std::move(call.answer));
}

void Transport::on_committed() {
  (void)outbox_.take();
  route_ = Route::kWaiting;
  ++page_;
}

void Transport::on_pull(WebKitURISchemeRequest* request, const std::string& path) {
  if (path != pull_path(frames_key_)) return finish_text(request, 403, "forbidden");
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
    if (ring_) return attach_ring();
    route_ = Route::kPull;
  }
  hand_over();
}

void Transport::attach_ring() {
  const int fd = ::dup(ring_->fd());
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&fd, 1);
  const std::string feed = feed_name(frames_key_);
  GVariant* params = g_variant_new("(tsss)", static_cast<guint64>(ring_->size()), feed.c_str(),
                                   std::string(kOrigin).c_str(), std::string(kDevOrigin).c_str());
  struct Attach {
    Transport* transport;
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
        Transport& t = *a->transport;
        if (a->page != t.page_ || t.route_ != Route::kWaiting) return;
        if (!ok)
          logger().warn("[bridge] the web extension did not attach; frames go as pull answers");
        t.route_ = ok ? Route::kRing : Route::kPull;
        t.hand_over();
      },
      new Attach{this, page_});
  g_object_unref(fds);
}

void Transport::send_frames(std::string frames) {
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
        auto* t = static_cast<Transport*>(self);
        // Answers come in the order the messages went.
        if (t->in_ring_.front()) t->ring_->release();
        t->in_ring_.pop_front();
        --t->in_flight_;
        t->hand_over();
      },
      this);
}

void Transport::hand_over() {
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

void Transport::on_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  const char* page = webkit_web_view_get_uri(view_);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  const bool first_call = report_first_ping_ && !reported_first_call_;
  if (first_call) {
    reported_first_call_ = true;
    start_mark("first-call-received");
  }
  const bool probe = report_first_ping_ && message.find(R"("cmd":"ping")") != std::string::npos;
  if (probe) {
    report_first_ping_ = false;
    mark_page_stages(message);
  }
  // The reply's value is made in the context the message came in, which is
  // the one WebKit serialises replies with.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answer = [this, reply, context, probe, first_call](std::string text) {
    on_main([this, reply, context, probe, first_call, text = std::move(text)] {
      if (!text.empty() && text.front() == 'x') {
        webkit_script_message_reply_return_error_message(reply, text.c_str() + 1);
      } else {
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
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

}  // namespace quorvane::shell
