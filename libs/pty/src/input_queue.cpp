#include "input_queue.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace quorvane::pty {
namespace {

PtyError io_error(std::string text) { return PtyError{PtyError::Kind::kIo, std::move(text)}; }

// The one thread that writes what the terminals could not take at once. It
// polls the masters of the queues it holds for room and a pipe that wakes it
// when one is added or ended.
class Writer {
 public:
  static Writer& instance() {
    static auto* writer = new Writer();  // never destroyed: the thread runs until the process ends
    return *writer;
  }

  [[nodiscard]] PtyResult<void> watch(std::shared_ptr<InputQueue> queue) {
    std::lock_guard lock(m_);
    if (!started_) {
      auto pipe = sys::make_pipe();
      if (!pipe) return tl::unexpected(io_error(pipe.error().message()));
      if (!sys::set_nonblocking(pipe->first.get()) || !sys::set_nonblocking(pipe->second.get()))
        return tl::unexpected(io_error("the input writer's pipe cannot be made non-blocking"));
      try {
        std::thread([this, rd = pipe->first.get()] { run(rd); }).detach();
      } catch (const std::system_error& e) {
        return tl::unexpected(io_error(std::string("cannot start the input writer: ") + e.what()));
      }
      wake_read_ = std::move(pipe->first);
      wake_write_ = std::move(pipe->second);
      started_ = true;
    }
    queues_.push_back(std::move(queue));
    wake_locked();
    return {};
  }

  void wake() {
    std::lock_guard lock(m_);
    if (started_) wake_locked();
  }

 private:
  void wake_locked() {
    const std::uint8_t byte = 1;
    // A full pipe already holds a wake-up.
    (void)sys::write_some(wake_write_.get(), {&byte, 1});
  }

  [[noreturn]] void run(int wake_fd) {
    std::vector<std::shared_ptr<InputQueue>> queues;
    std::vector<pollfd> fds;
    for (;;) {
      {
        std::lock_guard lock(m_);
        queues = queues_;
      }
      fds.assign(1, pollfd{wake_fd, POLLIN, 0});
      for (const auto& q : queues) fds.push_back(pollfd{q->fd(), POLLOUT, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[0].revents != 0) {
        std::uint8_t sink[64];
        while (sys::read(wake_fd, sink).value_or(0) > 0) {
        }
      }
      // An ended or interrupted queue is looked at too: it has nothing left.
      for (std::size_t i = 0; i < queues.size(); ++i) {
        if (queues[i]->drain()) continue;
        std::lock_guard lock(m_);
        auto it = std::find(queues_.begin(), queues_.end(), queues[i]);
        if (it != queues_.end()) queues_.erase(it);
      }
      queues.clear();
    }
  }

  std::mutex m_;
  bool started_ = false;
  sys::UniqueFd wake_read_;
  sys::UniqueFd wake_write_;
  // A queue may be here twice for a moment (let go, then taken back): each
  // drain that finds it empty removes one.
  std::vector<std::shared_ptr<InputQueue>> queues_;
};

}  // namespace

InputQueue::InputQueue(sys::UniqueFd fd, std::string slave_path)
    : fd_(std::move(fd)), slave_path_(std::move(slave_path)) {}

PtyResult<void> InputQueue::push(std::span<const std::uint8_t> bytes, Pty::WriteDone done) {
  Answers answers;
  {
    std::lock_guard lock(m_);
    if (ended_) return tl::unexpected(*ended_);
    if (bytes.empty()) {
      answers.emplace_back(std::move(done), PtyResult<void>{});
    } else {
      pushed_ += bytes.size();
      entries_.push_back(Entry{{bytes.begin(), bytes.end()}, 0, pushed_, std::move(done)});
      if (entries_.size() == 1) write_now(answers);
      if (ended_) {
        // The terminal refused this very write, the only one pending.
        return tl::unexpected(*ended_);
      }
      if (!entries_.empty() && !watched_) {
        // The writer thread takes the queue's lock only after its own.
        if (auto held = Writer::instance().watch(shared_from_this()); !held) {
          // Nothing can write the rest: this write, the only one pending
          // (an unwatched queue is empty), fails; the next one tries again.
          written_ = pushed_;
          entries_.clear();
          return tl::unexpected(held.error());
        }
        watched_ = true;
      }
      answer_queued(answers);
    }
  }
  deliver(answers);
  return {};
}

void InputQueue::drop_pending() {
  Answers answers;
  {
    std::lock_guard lock(m_);
    if (ended_) return;
    for (auto& e : entries_) {
      if (e.done) answers.emplace_back(std::move(e.done), PtyResult<void>{});
    }
    entries_.clear();
    written_ = pushed_;
    // Without it the key would wait behind what the terminal already holds.
    (void)sys::discard_input(slave_path_);
  }
  Writer::instance().wake();
  deliver(answers);
}

void InputQueue::end() {
  Answers answers;
  {
    std::lock_guard lock(m_);
    if (ended_) return;
    fail_all(io_error(std::string(kInputEnded)), answers);
  }
  Writer::instance().wake();
  deliver(answers);
}

bool InputQueue::drain() {
  Answers answers;
  bool more = false;
  {
    std::lock_guard lock(m_);
    if (!ended_) write_now(answers);
    if (!ended_) answer_queued(answers);
    more = !ended_ && !entries_.empty();
    if (!more) watched_ = false;
  }
  deliver(answers);
  return more;
}

void InputQueue::write_now(Answers& answers) {
  while (!entries_.empty()) {
    Entry& e = entries_.front();
    auto n = sys::write_some(fd_.get(), std::span(e.bytes).subspan(e.offset));
    if (!n) {
      // EIO: no process holds the terminal's other side any more.
      fail_all(io_error(runtime::describe_errno(n.error().code)), answers);
      return;
    }
    if (*n == 0) return;  // no room: the writer thread waits for it
    e.offset += *n;
    written_ += *n;
    if (e.offset < e.bytes.size()) continue;
    if (e.done) answers.emplace_back(std::move(e.done), PtyResult<void>{});
    entries_.pop_front();
  }
}

void InputQueue::answer_queued(Answers& answers) {
  for (auto& e : entries_) {
    if (e.end > written_ + kQueuedInputBytes) break;
    if (e.done) answers.emplace_back(std::move(e.done), PtyResult<void>{});
  }
}

void InputQueue::fail_all(const PtyError& error, Answers& answers) {
  for (auto& e : entries_) {
    if (e.done) answers.emplace_back(std::move(e.done), tl::unexpected(error));
  }
  entries_.clear();
  written_ = pushed_;
  ended_ = error;
}

void InputQueue::deliver(Answers& answers) {
  for (auto& [done, result] : answers) {
    if (done) done(std::move(result));
  }
}

}  // namespace quorvane::pty
