/*
 * Gathers frames from its callers into one byte string, pending_, which a reader empties with
 * take. message, output, end and event build their frame before locking, then hand it to push,
 * which appends it and wakes the reader at most once between two takes. Callers that may wait are
 * held while pending_ is full, and take notifies them once it has made room. One mutex guards the
 * buffer and the flags woken_ and behind_said_.
 */
#include "shell/outbox.hpp"

#include "json/json.hpp"

namespace quorvane::shell {
namespace {

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(b, 4);
}

}  // namespace

// The header is five 32-bit words, with the payload length in the last one at offset 16, where
// take(max_bytes) reads it. The index goes low word first: 0x100000002 is written as 2, then 1.
void append_frame(std::string& out, FrameKind kind, std::uint32_t channel, std::uint64_t index,
                  std::string_view payload) {
  put_u32(out, static_cast<std::uint32_t>(kind));
  put_u32(out, channel);
  put_u32(out, static_cast<std::uint32_t>(index & 0xffffffffu));
  put_u32(out, static_cast<std::uint32_t>(index >> 32));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
}

// Must be entered with lk held and returns with it held. Room is judged before the new frame is
// added, so pending_ can pass max_pending_ by that frame.
void Outbox::wait_for_room(std::uint32_t channel, std::unique_lock<std::mutex>& lk) {
  const auto room = [&] { return pending_.size() < max_pending_; };
  if (room()) {
    behind_said_ = false;
    return;
  }
  if (!room_.wait_for(lk, behind_after_, room)) {
    if (!behind_said_ && behind_) {
      behind_said_ = true;
      // The callback runs unlocked so that take can go on meanwhile. The wait below tests the
      // condition again, so room made during the callback is not missed.
      lk.unlock();
      behind_(channel);
      lk.lock();
    }
    room_.wait(lk, room);
  }
  behind_said_ = false;
}

void Outbox::message(std::uint32_t channel, std::uint64_t index, std::string_view json_text,
                     bool may_wait) {
  std::string frame;
  append_frame(frame, FrameKind::kMessage, channel, index, json_text);
  std::unique_lock lk(m_);
  if (may_wait) wait_for_room(channel, lk);
  push(std::move(frame), lk);
}

void Outbox::output(std::uint32_t channel, std::uint64_t index, std::span<const std::uint8_t> bytes,
                    bool may_wait) {
  std::string frame;
  append_frame(frame, FrameKind::kBytes, channel, index,
               {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  std::unique_lock lk(m_);
  if (may_wait) wait_for_room(channel, lk);
  push(std::move(frame), lk);
}

// The count travels in the header's index field. There is no wait for room here, so an end frame
// goes in even when pending_ is full.
void Outbox::end(std::uint32_t channel, std::uint64_t count) {
  std::string frame;
  append_frame(frame, FrameKind::kEnd, channel, count, {});
  std::unique_lock lk(m_);
  push(std::move(frame), lk);
}

void Outbox::event(std::string_view name, std::string_view payload_json) {
  std::string body = "[";
  json::append_string(body, name);
  body += ',';
  // The payload is pasted in as it is, so it must already be JSON; an empty one becomes null, as
  // in ["name",null].
  body += payload_json.empty() ? std::string_view("null") : payload_json;
  body += ']';
  std::string frame;
  append_frame(frame, FrameKind::kEvent, 0, 0, body);
  std::unique_lock lk(m_);
  push(std::move(frame), lk);
}

void Outbox::push(std::string frames, std::unique_lock<std::mutex>& lk) {
  if (pending_.empty()) {
    pending_ = std::move(frames);
  } else {
    pending_ += frames;
  }
  // Three pushes before a take give one wake, because woken_ stays set until take clears it. The
  // lock is released first, so wake_ may call back into the outbox.
  const bool wake = !woken_;
  woken_ = true;
  lk.unlock();
  if (wake && wake_) wake_();
}

std::string Outbox::take() {
  std::string out;
  {
    std::lock_guard lk(m_);
    out.swap(pending_);
    woken_ = false;
  }
  room_.notify_all();
  return out;
}

// Cuts on frame boundaries. With frames of 30 and 50 bytes and a limit of 60, the first pass sets
// end to 30 and the second stops at 80, so 30 bytes are taken.
std::string Outbox::take(std::size_t max_bytes) {
  std::string out;
  {
    std::lock_guard lk(m_);
    std::size_t end = 0;
    while (end + kFrameHeaderBytes <= pending_.size()) {
      const auto* h = reinterpret_cast<const unsigned char*>(pending_.data() + end + 16);
      const std::size_t length =
          static_cast<std::size_t>(h[0]) | (static_cast<std::size_t>(h[1]) << 8) |
          (static_cast<std::size_t>(h[2]) << 16) | (static_cast<std::size_t>(h[3]) << 24);
      const std::size_t next = end + kFrameHeaderBytes + length;
      // The first frame is taken even when it is larger than max_bytes; otherwise it would block
      // the queue for good.
      if (end > 0 && next > max_bytes) break;
      end = next;
    }
    if (end >= pending_.size()) {
      out.swap(pending_);
    } else {
      out.assign(pending_, 0, end);
      pending_.erase(0, end);
    }
    // Cleared even when frames are left behind. Those cause no wake of their own; the next push
    // does.
    woken_ = false;
  }
  room_.notify_all();
  return out;
}

bool Outbox::empty() const {
  std::lock_guard lk(m_);
  return pending_.empty();
}

}  // namespace quorvane::shell
