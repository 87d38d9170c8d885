#include "shell/outbox.hpp"

#include "json/json.hpp"

namespace quorvane::shell {
namespace {

void put_u32(std::string& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                     static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.append(b, 4);
}

constexpr std::string_view kOutputHead = R"({"type":"Output","data":[)";
constexpr std::string_view kOutputTail = "]}";

}  // namespace

bool output_record_bytes(std::string_view json_text, std::string& out) {
  if (!json_text.starts_with(kOutputHead) || !json_text.ends_with(kOutputTail)) return false;
  std::string_view list = json_text.substr(
      kOutputHead.size(), json_text.size() - kOutputHead.size() - kOutputTail.size());
  const auto start = out.size();
  out.reserve(start + list.size() / 2);
  std::size_t i = 0;
  while (i < list.size()) {
    unsigned value = 0;
    std::size_t digits = 0;
    while (i < list.size() && list[i] >= '0' && list[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(list[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0 || value > 255 || (digits > 1 && list[i - digits] == '0')) break;
    out.push_back(static_cast<char>(value));
    if (i == list.size()) return true;
    if (list[i] != ',' || i + 1 == list.size()) break;
    ++i;
  }
  if (list.empty()) return true;
  out.resize(start);
  return false;
}

void append_frame(std::string& out, FrameKind kind, std::uint32_t channel, std::uint64_t index,
                  std::string_view payload) {
  put_u32(out, static_cast<std::uint32_t>(kind));
  put_u32(out, channel);
  put_u32(out, static_cast<std::uint32_t>(index & 0xffffffffu));
  put_u32(out, static_cast<std::uint32_t>(index >> 32));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
}

Result<void> Outbox::message(std::uint32_t channel, std::uint64_t index,
                             std::string_view json_text) {
  std::string frame;
  frame.resize(kFrameHeaderBytes);
  FrameKind kind = FrameKind::kBytes;
  if (!output_record_bytes(json_text, frame)) {
    kind = FrameKind::kMessage;
    frame.append(json_text);
  }
  std::string header;
  append_frame(header, kind, channel, index, std::string_view(frame).substr(kFrameHeaderBytes));
  frame.replace(0, kFrameHeaderBytes, header, 0, kFrameHeaderBytes);

  std::unique_lock lk(m_);
  if (!room_.wait_for(lk, max_wait_, [&] { return pending_.size() < max_pending_; })) {
    return fail("the interface is not reading channel " + std::to_string(channel));
  }
  push(std::move(frame), lk);
  return {};
}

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
      if (end > 0 && next > max_bytes) break;
      end = next;
    }
    if (end >= pending_.size()) {
      out.swap(pending_);
    } else {
      out.assign(pending_, 0, end);
      pending_.erase(0, end);
    }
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
