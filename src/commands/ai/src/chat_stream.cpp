/*
 * Runs one chat request against Anthropic or Codex and passes the reply on as events. The calling
 * function builds the request, registers a control object under the stream id, starts the transfer
 * on the shared loop and blocks until it ends. Meanwhile a reader frames the incoming bytes into
 * events and emits them, and a cancel reaches the transfer through the registered control. Once
 * the wait is over, the transfer outcome and the reader's recorded errors together decide the
 * result, so the order of those checks matters.
 */
#include "commands/chat_stream.hpp"

#include <cstdlib>
#include <mutex>

#include "auth/oauth.hpp"
#include "commands/chat_requests.hpp"
#include "commands/codex_stream.hpp"
#include "commands/sse.hpp"
#include "log/log.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::commands::ai"); }

// Built from the defaults on first use; set_chat_seams() replaces the whole value.
ChatSeams& seams_slot() {
  static ChatSeams seams = default_chat_seams();
  return seams;
}

// The registry's view of one stream. A cancel or a newer stream under the
// same id may come before the transfer has started; both are kept and
// handed to the transfer when it starts.
class RunningStream : public app::ChatStreamControl {
 public:
  explicit RunningStream(bool ends_when_superseded) : ends_when_superseded_(ends_when_superseded) {}

  // The flag and the ticket share one lock, so a cancel either finds the ticket here or leaves the
  // flag for attach() to find. Without that, a cancel arriving between start and attach would be
  // lost.
  void cancel() override {
    std::lock_guard lock(m_);
    cancelled_ = true;
    if (ticket_) ticket_->cancel();
  }
  // For a stream that does not end when superseded this does nothing, not even set the flag. The
  // flag is separate from cancelled_ because a cancel by the user makes the stream functions
  // return early without an event.
  void superseded() override {
    if (!ends_when_superseded_) return;
    std::lock_guard lock(m_);
    superseded_ = true;
    if (ticket_) ticket_->cancel();
  }
  // Must be called once the transfer has been started. It delivers a cancel that came while there
  // was no ticket yet.
  void attach(std::shared_ptr<StreamTicket> ticket) {
    std::lock_guard lock(m_);
    ticket_ = std::move(ticket);
    if (cancelled_ || superseded_) ticket_->cancel();
  }
  [[nodiscard]] bool cancelled() const {
    std::lock_guard lock(m_);
    return cancelled_;
  }
  [[nodiscard]] bool superseded() const {
    std::lock_guard lock(m_);
    return superseded_;
  }

 private:
  // True for Anthropic streams and false for Codex streams. It is fixed at construction, so it is
  // read without the lock.
  const bool ends_when_superseded_;
  mutable std::mutex m_;
  bool cancelled_ = false;
  bool superseded_ = false;
  // Null until attach(), hence the checks before each cancel.
  std::shared_ptr<StreamTicket> ticket_;
};

void register_stream(app::AppState& state, const std::string& id,
                     const std::shared_ptr<RunningStream>& stream) {
  std::shared_ptr<app::ChatStreamControl> older;
  // The new control takes the slot under the map lock, but the older one is told only after that
  // lock is released, so the map is not held while a transfer is being cancelled. If the map
  // cannot be locked, the stream runs unregistered and cannot be cancelled by id.
  if (auto map = state.chat_streams.lock(); map) {
    auto& slot = (**map)[id];
    older = std::exchange(slot, stream);
  }
  if (older) older->superseded();
}

// Removes the entry only while it is still this stream's: a stream that ends
// never takes the entry of a newer one under the same id.
void unregister_stream(app::AppState& state, const std::string& id,
                       const std::shared_ptr<RunningStream>& stream) {
  auto map = state.chat_streams.lock();
  if (!map) return;
  auto it = (*map)->find(id);
  // Compares object identity, not just the id. If B has replaced A under the same id, the end of A
  // finds B in the slot and leaves it there.
  if (it != (*map)->end() && it->second == stream) (*map)->erase(it);
}

// Bytes to events for both roads: characters split between chunks are
// carried over, and an event that never ends has a bound.
class EventFramer {
 public:
  // False when the unfinished event outgrew its bound.
  bool push(std::string_view bytes, std::vector<SseEvent>& events) {
    // Holds the decoded text of the current chunk only; what must survive between chunks stays in
    // carry_ and buffer_.
    text_.clear();
    carry_.feed(bytes, text_);
    events = buffer_.push(text_);
    // The bound is checked after complete events have been taken out, so a large chunk made of
    // many finished events still passes.
    return buffer_.rest().size() <= kMaxPendingEventBytes;
  }

 private:
  Utf8Carry carry_;
  SseBuffer buffer_;
  std::string text_;
};

// Shifting by 20 bits turns bytes into whole MiB: 8388608 would read as 8.
const std::string kEventTooLarge =
    "an event exceeded " + std::to_string(kMaxPendingEventBytes >> 20) + " MiB";

// Handles Anthropic events and remembers how the stream went. stream_anthropic() reads the public
// fields only after the wait has returned, when it picks the result.
class AnthropicReader : public StreamReader {
 public:
  AnthropicReader(std::string stream_id, ChatEmit emit, std::shared_ptr<RunningStream> control)
      : stream_id_(std::move(stream_id)), emit_(std::move(emit)), control_(std::move(control)) {}

  bool on_chunk(std::string_view bytes) override {
    std::vector<SseEvent> events;
    if (!framer_.push(bytes, events)) {
      failure_ = kEventTooLarge;
      return false;
    }
    for (auto& event : events) {
      // Asked again before each event, so the remaining events of a chunk are not emitted after a
      // cancel.
      if (control_->cancelled()) return false;
      // Read before the event is moved into the handler. It counts only once the handler has
      // accepted the event.
      const bool is_stop = event.event == "message_stop";
      if (auto error = handle_anthropic_sse_event(stream_id_, emit_, std::move(event), pending_)) {
        provider_error_ = std::move(*error);
        return false;
      }
      stop_seen_ = stop_seen_ || is_stop;
    }
    return !control_->cancelled();
  }

  // Tells stream_anthropic() whether the service ended the message itself; if not, a stop event
  // has to be added there.
  bool stop_seen_ = false;
  std::optional<std::string> provider_error_;
  std::optional<std::string> failure_;

 private:
  std::string stream_id_;
  ChatEmit emit_;
  std::shared_ptr<RunningStream> control_;
  EventFramer framer_;
  // Lives as long as the reader because it is handed to the handler with each event, also across
  // chunks.
  std::optional<PendingToolUse> pending_;
};

// Emits text only. Errors are recorded for stream_codex() to return, and the closing stop event is
// sent there as well.
class CodexReader : public StreamReader {
 public:
  CodexReader(ChatEmit emit, std::shared_ptr<RunningStream> control)
      : emit_(std::move(emit)), control_(std::move(control)) {}

  bool on_chunk(std::string_view bytes) override {
    // Cancellation is checked once per chunk here, not before each event as in AnthropicReader.
    if (control_->cancelled()) return false;
    std::vector<SseEvent> events;
    if (!framer_.push(bytes, events)) {
      failure_ = kEventTooLarge;
      return false;
    }
    for (const auto& event : events) {
      auto r = handle_codex_stream_event(event.data);
      if (!r) {
        event_error_ = r.error().text;
        return false;
      }
      // An event that yields no text, or empty text, is passed over without an emit.
      if (*r && !(*r)->empty())
        emit_(app::ChatStreamEvent{app::ChatStreamEvent::Text{std::move(**r)}});
    }
    return true;
  }

  std::optional<std::string> event_error_;
  std::optional<std::string> failure_;

 private:
  ChatEmit emit_;
  std::shared_ptr<RunningStream> control_;
  EventFramer framer_;
};

// The idle limit and the CA file come from the current seams, so both providers run under the same
// settings.
StreamRequest make_request(std::string url, HttpHeaders headers, std::string body) {
  StreamRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.idle_limit = chat_seams().idle_limit;
  r.ca_file = chat_seams().ca_file;
  return r;
}

// The key, header and endpoint checks all come before registration, so their early returns have
// nothing to unregister.
Result<void> stream_anthropic(app::AppState& state, const std::string& stream_id,
                              const std::string& model, const std::string& system,
                              const std::vector<ChatRequestMessage>& messages,
                              const std::vector<ChatToolDefinition>& tools, const ChatEmit& emit) {
  using Event = app::ChatStreamEvent;
  auto stored = read_anthropic_api_key();
  if (!stored) return tl::unexpected(stored.error());
  auto key = require_anthropic_api_key(std::move(*stored));
  if (!key) return tl::unexpected(key.error());
  auto headers = anthropic_request_headers(*key);
  if (!headers) return tl::unexpected(headers.error());
  const std::string url = chat_seams().anthropic_url;
  // The key goes only over TLS, or to this machine.
  if (auto ok = auth::check_endpoint(url); !ok)
    return fail("Chat stream failed: " + ok.error().text);
  auto body = anthropic_chat_body(model, system, messages, tools);

  auto control = std::make_shared<RunningStream>(true);
  // Registered before the transfer starts so that a cancel can find the stream at once; attach()
  // below passes on one that came early.
  register_stream(state, stream_id, control);
  logger().info("[chat] stream={} start model={}", stream_id, model);
  auto reader = std::make_shared<AnthropicReader>(stream_id, emit, control);
  auto ticket =
      StreamLoop::shared().start(make_request(url, std::move(*headers), std::move(body)), reader);
  control->attach(ticket);
  const auto outcome = ticket->wait();
  unregister_stream(state, stream_id, control);

  // Checked before the outcome because a cancelled transfer may also look like a failed one. A
  // cancel counts as success and emits nothing here.
  if (control->cancelled()) {
    logger().info("[chat] stream={} cancelled", stream_id);
    return {};
  }
  // No response head arrived, so there is no HTTP status to report. The emitted text stays
  // general, while the returned error carries the cause.
  if (outcome.end == StreamEnd::kFailed && !outcome.head_seen) {
    logger().error("[chat] stream={} error={}", stream_id, outcome.error);
    emit(Event{Event::Error{"Chat stream failed: network error while contacting Anthropic."}});
    return fail("Chat stream failed: " + outcome.error);
  }
  // A status of 0 is not treated as an HTTP error; any other value outside 200 to 299 is.
  if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299)) {
    auto message = anthropic_http_error_message(outcome.status);
    logger().error("[chat] stream={} error=http_status_{}", stream_id, outcome.status);
    emit(Event{Event::Error{message}});
    return fail(std::move(message));
  }
  // Comes before the connection check so that the provider's own message wins over a general one.
  if (reader->provider_error_) return fail(*reader->provider_error_);
  if (outcome.end == StreamEnd::kFailed || reader->failure_) {
    const std::string cause = reader->failure_ ? *reader->failure_ : outcome.error;
    logger().error("[chat] stream={} error={}", stream_id, cause);
    const std::string message =
        "Chat stream failed: connection dropped while streaming from Anthropic.";
    emit(Event{Event::Error{message}});
    return fail(message + ": " + cause);
  }
  // The connection closed normally but without message_stop, so the listener gets a stop event
  // from here.
  if (!reader->stop_seen_) {
    logger().info("[chat] stream={} stop reason=eof", stream_id);
    emit(Event{Event::Stop{"eof"}});
  }
  return {};
}

// Differs from the Anthropic road in two ways: a newer stream under the same id does not end this
// one, and failures are returned without an error event being emitted from here.
Result<void> stream_codex(app::AppState& state, const std::string& stream_id,
                          const std::string& model, const std::string& system,
                          const std::vector<ChatRequestMessage>& messages, const ChatEmit& emit) {
  auto creds = codex_credentials(chat_seams().now);
  if (!creds) return tl::unexpected(creds.error());
  const std::string url = codex_responses_url();

  auto control = std::make_shared<RunningStream>(false);
  // Registration comes before the header and endpoint checks, so each early return below has to
  // remove the entry again.
  register_stream(state, stream_id, control);
  auto headers = codex_request_headers(creds->access_token, creds->account_id);
  if (!headers) {
    unregister_stream(state, stream_id, control);
    return tl::unexpected(headers.error());
  }
  // The tokens go only over TLS, or to this machine.
  if (auto ok = auth::check_endpoint(url); !ok) {
    unregister_stream(state, stream_id, control);
    return fail("Codex chat request failed: " + ok.error().text);
  }
  auto reader = std::make_shared<CodexReader>(emit, control);
  auto ticket = StreamLoop::shared().start(
      make_request(url, std::move(*headers), codex_chat_body(model, system, messages)), reader);
  control->attach(ticket);
  const auto outcome = ticket->wait();
  unregister_stream(state, stream_id, control);

  if (control->cancelled()) return {};
  if (outcome.end == StreamEnd::kFailed && !outcome.head_seen)
    return fail("Codex chat request failed: " + outcome.error);
  if (outcome.status != 0 && (outcome.status < 200 || outcome.status > 299))
    return fail("Codex chat request failed with HTTP " + auth::status_text(outcome.status));
  if (reader->event_error_) return fail(*reader->event_error_);
  if (outcome.end == StreamEnd::kFailed || reader->failure_)
    return fail("Codex chat stream failed: " +
                (reader->failure_ ? *reader->failure_ : outcome.error));
  // Reached only by a stream that ended without an error. CodexReader sends no stop event, so the
  // one here is the only one.
  emit(app::ChatStreamEvent{app::ChatStreamEvent::Stop{"eof"}});
  return {};
}

bool valid_utf8(std::string_view s) { return runtime::lossy_utf8(s) == s; }

}  // namespace

ChatSeams default_chat_seams() {
  ChatSeams s;
  // A variable that is unset or not valid UTF-8 counts as absent. The name is copied because
  // getenv() needs a terminated string, which a string_view does not guarantee.
  s.env = [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !valid_utf8(value)) return std::nullopt;
    return std::string(value);
  };
  s.anthropic_url = anthropic_messages_url();
  return s;
}

// No lock protects the slot and chat_seams() returns a reference into it, so the seams must not be
// replaced while a stream is starting or another caller is reading them.
void set_chat_seams(ChatSeams seams) { seams_slot() = std::move(seams); }
const ChatSeams& chat_seams() { return seams_slot(); }

// The variable is looked up on each call, so a change applies to the next stream.
std::string codex_responses_url() {
  return codex_responses_url_from(chat_seams().env(kCodexInferenceBaseVar).value_or(""));
}

// Returns only when the stream has ended. Provider ids must match exactly, and the tools are
// passed on only for Anthropic.
Result<void> stream_chat_completion(app::AppState& state, const std::string& stream_id,
                                    const std::string& provider, const std::string& model,
                                    const std::string& system,
                                    const std::vector<ChatRequestMessage>& messages,
                                    const std::vector<ChatToolDefinition>& tools,
                                    const ChatEmit& emit) {
  if (provider == "anthropic")
    return stream_anthropic(state, stream_id, model, system, messages, tools, emit);
  if (provider == "codex") return stream_codex(state, stream_id, model, system, messages, emit);
  return fail("Unknown chat provider id: " + provider);
}

Result<void> chat_stream(std::string stream_id, std::string provider, std::string model,
                         std::string system, std::vector<ChatRequestMessage> messages,
                         std::vector<ChatToolDefinition> tools,
                         bridge::TypedChannel<app::ChatStreamEvent> on_event,
                         bridge::Managed<app::AppState> state) {
  // A record the interface can no longer take is dropped; the stream reads on.
  const ChatEmit emit = [channel = std::move(on_event)](app::ChatStreamEvent event) {
    (void)channel.send(event);
  };
  return stream_chat_completion(*state, stream_id, provider, model, system, messages, tools, emit);
}

// An unknown or already finished id is not an error. The control is copied out under the map lock
// and cancelled after it is released; the shared pointer keeps it alive even if the stream
// unregisters in between.
Result<void> cancel_chat_stream(std::string stream_id, bridge::Managed<app::AppState> state) {
  std::shared_ptr<app::ChatStreamControl> stream;
  if (auto map = state->chat_streams.lock(); map) {
    auto it = (*map)->find(stream_id);
    if (it != (*map)->end()) stream = it->second;
  }
  if (stream) stream->cancel();
  logger().info("[chat] stream={} cancelled", stream_id);
  return {};
}

}  // namespace quorvane::commands
