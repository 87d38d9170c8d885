#include "commands/sse.hpp"

#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

// Expected length of the sequence led by `b`, 0 when `b` cannot lead one.
std::size_t lead_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

std::string_view trim_leading_white_space(std::string_view s) {
  const auto t = runtime::trim_white_space(s);
  if (t.empty()) return {};
  return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

}  // namespace

void Utf8Carry::feed(std::string_view bytes, std::string& out) {
  pending_.append(bytes);
  const std::string_view s = pending_;
  std::size_t keep_from = s.size();
  // A valid but unfinished sequence at the end waits for its next bytes.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const std::size_t i = s.size() - back;
    const auto want = lead_length(static_cast<unsigned char>(s[i]));
    if (want == 0) continue;
    if (want > back && runtime::utf8_sequence(s, i) == -static_cast<int>(back)) keep_from = i;
    break;
  }
  out.append(runtime::lossy_utf8(s.substr(0, keep_from)));
  pending_.erase(0, keep_from);
}

void Utf8Carry::finish(std::string& out) {
  out.append(runtime::lossy_utf8(pending_));
  pending_.clear();
}

std::vector<SseEvent> SseBuffer::push(std::string_view text) {
  // CR LF to LF in one left-to-right pass, a trailing CR held back.
  // Every CR in the buffer is one no LF has followed yet.
  for (char c : text) {
    if (c == '\n' && !buf_.empty() && buf_.back() == '\r') {
      buf_.back() = '\n';
      continue;
    }
    buf_.push_back(c);
  }

  std::vector<SseEvent> events;
  std::size_t block_start = 0;
  std::size_t i = scanned_;
  while (true) {
    const auto at = buf_.find("\n\n", i);
    if (at == std::string::npos) break;
    const std::size_t end = at + 2;
    SseEvent event;
    if (parse_sse_block(std::string_view(buf_).substr(block_start, end - block_start), event))
      events.push_back(std::move(event));
    block_start = end;
    i = end;
  }
  buf_.erase(0, block_start);
  // A held CR may turn into the second LF of a pair that starts before it.
  scanned_ = buf_.size() >= 2 ? buf_.size() - 2 : 0;
  return events;
}

bool parse_sse_block(std::string_view block, SseEvent& out) {
  bool named = false;
  std::string name;
  std::string data;
  bool any_data = false;
  while (!block.empty()) {
    const auto nl = block.find('\n');
    std::string_view line = block.substr(0, nl);
    block = nl == std::string_view::npos ? std::string_view{} : block.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ':') continue;
    if (line.starts_with("event:")) {
      name = std::string(runtime::trim_white_space(line.substr(6)));
      named = true;
    } else if (line.starts_with("data:")) {
      if (any_data) data.push_back('\n');
      data.append(trim_leading_white_space(line.substr(5)));
      any_data = true;
    }
  }
  if (!named) return false;
  out.event = std::move(name);
  out.data = std::move(data);
  return true;
}

}  // namespace quorvane::commands
