#include "host/stdio_host.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "runtime/string_sum_warnings.hpp"

namespace quorvane::host {
namespace {

// The id of a request line that did not parse (too deep, or broken after its
// id), found by walking the outer object's members without building
// anything: nested values are skipped with a counter, so no depth can hurt.
// Only a number or string id counts, the last one given wins, and the walk
// stops at the first byte it cannot read.
std::string readable_id(std::string_view line) {
  std::size_t i = 0;
  const auto blanks = [&] {
    while (i < line.size() &&
           (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
      ++i;
  };
  // Moves past a string whose opening quote is at i; false when it never ends.
  const auto string = [&] {
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\\')
        ++i;
      else if (line[i] == '"')
        return ++i, true;
    }
    return false;
  };
  std::string id = "null";
  blanks();
  if (i >= line.size() || line[i] != '{') return id;
  ++i;
  for (;;) {
    blanks();
    if (i >= line.size() || line[i] != '"') return id;
    const std::size_t key_start = i;
    if (!string()) return id;
    const bool is_id = line.substr(key_start, i - key_start) == "\"id\"";
    blanks();
    if (i >= line.size() || line[i] != ':') return id;
    ++i;
    blanks();
    const std::size_t value_start = i;
    std::size_t depth = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"') {
        if (!string()) return id;
        if (depth == 0) break;
        continue;
      }
      if (c == '[' || c == '{')
        ++depth;
      else if (c == ']' || c == '}') {
        if (depth == 0) break;
        if (--depth == 0) {
          ++i;
          break;
        }
      } else if (c == ',' && depth == 0)
        break;
      ++i;
    }
    if (is_id) {
      auto value = json::parse(line.substr(value_start, i - value_start));
      if (value && (value->is_number() || value->is_string())) id = json::dump(*value);
    }
    blanks();
    if (i >= line.size() || line[i] != ',') return id;
    ++i;
  }
}

}  // namespace

void LineWriter::write_line(std::string line) {
  line.push_back('\n');
  std::lock_guard lk(m_);
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the reader went away; nobody is left to tell
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

Result<void> HostShell::channel_message(std::uint32_t channel, std::uint64_t index, std::string json_text) {
  // Output records run to hundreds of KiB: the line is built once, with room
  // for the newline the writer adds, instead of through chained copies.
  std::string line;
  line.reserve(json_text.size() + 64);
  line += "{\"channel\":";
  line += std::to_string(channel);
  line += ",\"index\":";
  line += std::to_string(index);
  line += ",\"message\":";
  line += json_text;
  line += '}';
  out_->write_line(std::move(line));
  return {};
}

void HostShell::channel_end(std::uint32_t channel, std::uint64_t count) {
  out_->write_line("{\"channel\":" + std::to_string(channel) + ",\"end\":true,\"count\":" +
                   std::to_string(count) + "}");
}

void HostShell::emit(std::string_view event, std::string payload_json) {
  std::string line = "{\"event\":";
  json::append_string(line, event);
  line.reserve(line.size() + payload_json.size() + 16);
  line += ",\"payload\":";
  line += payload_json;
  line += '}';
  out_->write_line(std::move(line));
}

void HostShell::exit(int code) {
  if (ending_) ending_();
  ::_exit(code);
}

void HostShell::restart() {
  if (ending_) ending_();
  if (restart_) restart_();
  ::_exit(0);
}

void Host::refuse(const std::string& id_json, std::string_view why) {
  std::string line = "{\"id\":" + id_json + ",\"err\":";
  json::append_string(line, "invalid request: " + std::string(why));
  line += "}";
  out_->write_line(std::move(line));
}

void Host::handle_line(std::string_view line, bridge::Dispatcher& dispatcher) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;

  auto parsed = json::parse(line);
  if (!parsed) return refuse(readable_id(line), "not JSON: " + parsed.error().text);
  json::Value& request = *parsed;
  if (!request.is_object()) return refuse("null", "expected an object with \"id\" and \"cmd\"");
  auto id_it = request.find("id");
  if (id_it == request.end()) return refuse("null", "missing \"id\"");
  if (!id_it->is_number() && !id_it->is_string()) return refuse("null", "\"id\" must be a number or a string");
  const std::string id = json::dump(*id_it);
  auto cmd_it = request.find("cmd");
  if (cmd_it == request.end()) return refuse(id, "missing \"cmd\"");
  if (!cmd_it->is_string()) return refuse(id, "\"cmd\" must be a string");
  const std::string command = cmd_it->get_ref<const std::string&>();
  json::Value args = json::Value::object();
  if (auto args_it = request.find("args"); args_it != request.end() && !args_it->is_null()) {
    if (!args_it->is_object()) return refuse(id, "\"args\" must be an object");
    args = std::move(*args_it);
  }

  std::uint64_t seq = 0;
  {
    std::lock_guard lk(pending_m_);
    seq = next_seq_++;
    pending_.emplace(seq, id);
  }
  auto out = out_;
  bridge::Reply reply(command, [this, out, id, seq](bridge::Outcome outcome, std::string text) {
    {
      std::lock_guard lk(pending_m_);
      // Not there: the host has answered it at its end already.
      if (pending_.erase(seq) == 0) return;
      ++writing_;
    }
    out->write_line("{\"id\":" + id + (outcome == bridge::Outcome::kOk ? ",\"ok\":" : ",\"err\":") +
                    text + "}");
    std::lock_guard lk(pending_m_);
    --writing_;
    pending_cv_.notify_all();
  });
  bridge::Call call{command, std::move(args), std::move(reply)};
  if (!dispatcher.invoke(call)) call.reply.error(bridge::not_found_text(call.command));
}

int Host::serve(int in_fd, bridge::Dispatcher& dispatcher) {
  std::vector<char> buf(64 * 1024);
  std::string line;
  bool overlong = false;  // dropping the rest of a line that is too long
  for (;;) {
    const ssize_t n = ::read(in_fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      const auto part = chunk.substr(0, nl);
      if (!overlong) {
        if (line.size() + part.size() > kMaxLineBytes) {
          overlong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(part);
        }
      }
      if (nl == std::string_view::npos) break;
      chunk.remove_prefix(nl + 1);
      if (overlong) {
        QUORVANE_STRING_SUM_WARNINGS_OFF
        refuse("null", "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
        QUORVANE_STRING_SUM_WARNINGS_ON
        overlong = false;
      } else {
        handle_line(line, dispatcher);
      }
      line.clear();
    }
  }
  if (overlong) refuse("null", "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
  else if (!line.empty()) handle_line(line, dispatcher);

  // What is still running gets a bounded wait: a call that waits on a shell
  // that reads nothing, say, must not keep the host alive.
  std::map<std::uint64_t, std::string> left;
  {
    std::unique_lock lk(pending_m_);
    pending_cv_.wait_for(lk, kExitWait, [&] { return pending_.empty() && writing_ == 0; });
    left.swap(pending_);
    // Answers being written go out whole.
    pending_cv_.wait_for(lk, kExitWait, [&] { return writing_ == 0; });
  }
  for (const auto& [seq, id] : left) {
    std::string line = "{\"id\":" + id + ",\"err\":";
    json::append_string(line, kEndedText);
    line += "}";
    out_->write_line(std::move(line));
  }
  return 0;
}

}  // namespace quorvane::host
