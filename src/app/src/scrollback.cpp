/*
 * Records what a terminal pane prints in one folder per session, history_dir/workspace/pane, and
 * reads it back. HistoryWriter::create makes the folder, writes meta.json and opens
 * scrollback.bin; append gathers bytes in a memory buffer that flush_buffer hands to the file;
 * close writes the rest, then rewrites meta.json with the end time and exit code. A writer owns
 * its descriptor, and its destructor ends a session still open. The writer takes no lock of its
 * own, so callers must keep calls on one writer from overlapping.
 */
#include "app/scrollback.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "json/json.hpp"
#include "runtime/private_dir.hpp"
#include "runtime/time.hpp"

namespace quorvane::app {
namespace {

Error io_error(int err) { return Error(std::string("IO error: ") + std::strerror(err)); }

std::string now_text() {
  return runtime::format_rfc3339(runtime::utc_now(), runtime::UtcSuffix::kOffset);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, p moves on by 4 and n falls to 6. An interruption by a signal only causes a retry.
Result<void> write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(io_error(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

// The session's end is written under the table's lock: no fsync.
Result<void> write_file(const std::filesystem::path& path, std::string_view text) {
  if (const int err = runtime::replace_private_file(path, text); err != 0)
    return tl::unexpected(io_error(err));
  return {};
}

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string meta_json(const SessionMeta& meta) {
  json::Value v = json::Value::object();
  v["cwd"] = meta.cwd;
  v["cols"] = meta.cols;
  v["rows"] = meta.rows;
  v["started_at"] = meta.started_at;
  if (meta.ended_at) v["ended_at"] = *meta.ended_at;
  if (meta.exit_code) v["exit_code"] = *meta.exit_code;
  // Invalid UTF-8 in a folder name is replaced rather than refused.
  return v.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The IDs become folder names, so this keeps the path inside history_dir: '/' is not an allowed
// character, and a leading dot or ".." is refused. "a.b" passes, ".a" and "a..b" fail.
Result<void> validate_path_component(std::string_view id) {
  bool ok = !id.empty() && id.size() <= kMaxIdBytes && id.front() != '.' &&
            id.find("..") == std::string_view::npos;
  for (char c : id) ok = ok && id_char(c);
  if (!ok) return fail("Unsafe ID segment: " + std::string(id));
  return {};
}

Result<HistoryWriter> HistoryWriter::create(const std::filesystem::path& history_dir,
                                            std::string_view workspace_id, std::string_view pane_id,
                                            std::string cwd, std::uint16_t cols,
                                            std::uint16_t rows) {
  if (auto ok = validate_path_component(workspace_id); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_path_component(pane_id); !ok) return tl::unexpected(ok.error());
  HistoryWriter w;
  w.session_dir_ = history_dir / std::string(workspace_id) / std::string(pane_id);
  std::error_code ec;
  if (history_dir.has_parent_path())
    std::filesystem::create_directories(history_dir.parent_path(), ec);
  if (ec) return fail("IO error: " + ec.message());
  // What the user's programs printed is for the user alone, as the rest of
  // the data folder.
  for (const auto& dir : {history_dir, history_dir / std::string(workspace_id), w.session_dir_})
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return tl::unexpected(io_error(errno));
  w.meta_path_ = w.session_dir_ / "meta.json";
  w.meta_ = SessionMeta{std::move(cwd), cols, rows, now_text(), std::nullopt, std::nullopt};
  if (auto ok = write_file(w.meta_path_, meta_json(w.meta_)); !ok)
    return tl::unexpected(ok.error());
  const auto scrollback = w.session_dir_ / "scrollback.bin";
  // Without O_TRUNC an existing file is kept and added to, while meta.json has just been replaced.
  w.fd_ = ::open(scrollback.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (w.fd_ < 0) return tl::unexpected(io_error(errno));
  w.buffer_.reserve(kScrollbackBufferBytes);
  return w;
}

// The source is left with fd_ at -1 and closed_ true, so its destructor neither closes the
// descriptor nor rewrites meta.json.
HistoryWriter::HistoryWriter(HistoryWriter&& o) noexcept
    : session_dir_(std::move(o.session_dir_)),
      meta_path_(std::move(o.meta_path_)),
      meta_(std::move(o.meta_)),
      fd_(std::exchange(o.fd_, -1)),
      buffer_(std::move(o.buffer_)),
      bytes_written_(o.bytes_written_),
      full_(o.full_),
      closed_(std::exchange(o.closed_, true)) {}

HistoryWriter& HistoryWriter::operator=(HistoryWriter&& o) noexcept {
  if (this != &o) {
    // This writer's own session is ended first; overwriting fd_ would leak the descriptor and lose
    // the buffered bytes.
    if (!closed_) (void)close(std::nullopt);
    session_dir_ = std::move(o.session_dir_);
    meta_path_ = std::move(o.meta_path_);
    meta_ = std::move(o.meta_);
    fd_ = std::exchange(o.fd_, -1);
    buffer_ = std::move(o.buffer_);
    bytes_written_ = o.bytes_written_;
    full_ = o.full_;
    closed_ = std::exchange(o.closed_, true);
  }
  return *this;
}

HistoryWriter::~HistoryWriter() {
  if (!closed_) (void)close(std::nullopt);
}

Result<void> HistoryWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto ok = write_all(fd_, buffer_.data(), buffer_.size());
  // Cleared after a failed write too: part of it may be in the file already, and a second try
  // would repeat that part.
  buffer_.clear();
  return ok;
}

Result<void> HistoryWriter::flush() {
  if (closed_ || fd_ < 0) return {};
  return flush_buffer();
}

Result<void> HistoryWriter::append(std::span<const std::uint8_t> bytes) {
  if (closed_ || full_ || bytes.empty() || fd_ < 0) return {};
  // bytes_written_ counts buffered bytes as well. The first chunk that would pass the cap is
  // dropped whole and ends the recording: were the cap 100 with 90 taken, a chunk of 20 sets
  // full_, and a later one of 5 is dropped too.
  if (bytes_written_ + bytes.size() > kScrollbackCapBytes) {
    full_ = true;
    return {};
  }
  if (buffer_.size() + bytes.size() > kScrollbackBufferBytes) {
    if (auto ok = flush_buffer(); !ok) return ok;
  }
  // A chunk this large with anything buffered has just forced a flush, so the buffer is empty here
  // and the direct write keeps the bytes in order.
  if (bytes.size() >= kScrollbackBufferBytes) {
    if (auto ok = write_all(fd_, bytes.data(), bytes.size()); !ok) return ok;
  } else {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
  bytes_written_ += bytes.size();
  return {};
}

Result<void> HistoryWriter::close(std::optional<std::int32_t> exit_code) {
  if (closed_) return {};
  // Set before the flush, so that after a failure the destructor does not try again; meta.json
  // then stays without ended_at.
  closed_ = true;
  if (fd_ >= 0) {
    auto flushed = flush_buffer();
    ::close(std::exchange(fd_, -1));
    if (!flushed) return flushed;
  }
  meta_.ended_at = now_text();
  meta_.exit_code = exit_code;
  return write_file(meta_path_, meta_json(meta_));
}

Result<std::vector<std::uint8_t>> read_scrollback(const std::filesystem::path& history_dir,
                                                  std::string_view workspace_id,
                                                  std::string_view pane_id) {
  if (auto ok = validate_path_component(workspace_id); !ok) return tl::unexpected(ok.error());
  if (auto ok = validate_path_component(pane_id); !ok) return tl::unexpected(ok.error());
  const auto path =
      history_dir / std::string(workspace_id) / std::string(pane_id) / "scrollback.bin";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(io_error(errno));
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may change errno.
      const int err = errno;
      ::close(fd);
      return tl::unexpected(io_error(err));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

}  // namespace quorvane::app
