/*
 * Stands in for a terminal without starting a process: output, exit and failures are injected by
 * calls, and what is written or resized is recorded for later inspection. The handle and its
 * reader work on one shared state under a single mutex. Injected output wakes a blocked read, and
 * an exit code wakes a blocked wait. Output and exit end separately, except that killing the tree
 * ends both.
 */
#include "pty/mock_pty.hpp"

#include <algorithm>
#include <cstring>

namespace quorvane::pty {

// Shared with the reader, which may outlive the handle.
struct MockPty::Shared {
  mutable std::mutex mutex;
  // Serves both reads and exit waits, each with its own predicate, so changes use notify_all: a
  // single wake-up could go to a waiter whose condition still does not hold.
  std::condition_variable changed;
  std::deque<std::uint8_t> output;
  bool output_ended = false;
  std::optional<std::uint32_t> exit_code;
  bool hidden = false;
  std::optional<PtyError> write_error;
  bool input_ended = false;
  std::string written;
  std::vector<PtySize> resizes;
  PtySize size;
  int kills = 0;
  bool reader_taken = false;
};

namespace {

class MockReader final : public PtyReader {
 public:
  explicit MockReader(std::shared_ptr<MockPty::Shared> shared) : shared_(std::move(shared)) {}

  PtyResult<std::size_t> read(std::span<std::uint8_t> buffer) override {
    std::unique_lock lock(shared_->mutex);
    // Queued bytes are handed out even after the output has ended; zero marks the end only once
    // the queue is drained. With 10 bytes queued and a 4-byte buffer, reads give 4, 4 and 2, then
    // 0 if ended, or else block.
    shared_->changed.wait(lock, [&] { return !shared_->output.empty() || shared_->output_ended; });
    const std::size_t n = std::min(buffer.size(), shared_->output.size());
    std::copy_n(shared_->output.begin(), n, buffer.begin());
    shared_->output.erase(shared_->output.begin(), shared_->output.begin() + static_cast<long>(n));
    return n;
  }

 private:
  std::shared_ptr<MockPty::Shared> shared_;
};

}  // namespace

MockPty::MockPty(PtySize size, std::optional<std::uint32_t> pid)
    : pid_(pid), shared_(std::make_shared<Shared>()) {
  // The starting size is not added to the resize record, which holds only later calls.
  shared_->size = size;
}

MockPty::~MockPty() = default;

void MockPty::push_output(std::string_view bytes) {
  std::lock_guard lock(shared_->mutex);
  shared_->output.insert(shared_->output.end(), bytes.begin(), bytes.end());
  shared_->changed.notify_all();
}

void MockPty::end_output() {
  std::lock_guard lock(shared_->mutex);
  shared_->output_ended = true;
  shared_->changed.notify_all();
}

void MockPty::exit(std::uint32_t code) {
  std::lock_guard lock(shared_->mutex);
  // The first code wins, so an exit after a kill leaves 137 in place.
  if (!shared_->exit_code) shared_->exit_code = code;
  shared_->changed.notify_all();
}

void MockPty::set_input_hidden(bool hidden) {
  std::lock_guard lock(shared_->mutex);
  shared_->hidden = hidden;
}

void MockPty::fail_writes(PtyError error) {
  std::lock_guard lock(shared_->mutex);
  // Stays set, so each later write gets a copy of this error until another replaces it.
  shared_->write_error = std::move(error);
}

std::string MockPty::written() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->written;
}

std::vector<PtySize> MockPty::resizes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->resizes;
}

PtySize MockPty::size() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->size;
}

int MockPty::kills() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->kills;
}

PtyResult<void> MockPty::write(std::span<const std::uint8_t> bytes, WriteDone done) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->input_ended)
      return tl::unexpected(PtyError{PtyError::Kind::kIo, std::string(kInputEnded)});
    if (shared_->write_error) return tl::unexpected(*shared_->write_error);
    shared_->written.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // Runs after the lock is released, so the callback may call back into this object without
  // deadlocking. A refused write returns earlier and never calls it.
  if (done) done({});
  return {};
}

void MockPty::end_input() {
  std::lock_guard lock(shared_->mutex);
  shared_->input_ended = true;
}

PtyResult<void> MockPty::resize(PtySize size) {
  std::lock_guard lock(shared_->mutex);
  shared_->size = size;
  shared_->resizes.push_back(size);
  return {};
}

bool MockPty::input_hidden() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->hidden;
}

std::unique_ptr<PtyReader> MockPty::take_reader() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->reader_taken) return nullptr;
  shared_->reader_taken = true;
  return std::make_unique<MockReader>(shared_);
}

PtyResult<std::uint32_t> MockPty::wait() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->exit_code.has_value(); });
  return *shared_->exit_code;
}

std::optional<std::uint32_t> MockPty::try_wait() {
  std::lock_guard lock(shared_->mutex);
  return shared_->exit_code;
}

PtyResult<void> MockPty::kill_process_tree() {
  std::lock_guard lock(shared_->mutex);
  // A kill after the exit succeeds but is not counted and leaves the output open.
  if (shared_->exit_code) return {};
  ++shared_->kills;
  // 128 + 9, the code the Linux implementation reports for a shell ended by SIGKILL.
  shared_->exit_code = 137;
  shared_->output_ended = true;
  shared_->changed.notify_all();
  return {};
}

}  // namespace quorvane::pty
