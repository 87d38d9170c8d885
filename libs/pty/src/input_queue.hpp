#pragma once
// The input of one terminal: writes wait in user space and go to the master
// as fast as it takes them, so no caller ever blocks on a program that reads
// nothing. What cannot be written at once is written by one thread shared by
// every terminal of the process.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pty/pty.hpp"
#include "sys.hpp"

namespace quorvane::pty {

class InputQueue : public std::enable_shared_from_this<InputQueue> {
 public:
  // `fd` shares the master's open file and is non-blocking; `slave_path`
  // names the terminal's other side, whose unread input an interrupt drops.
  InputQueue(sys::UniqueFd fd, std::string slave_path);

  // See Pty::write.
  [[nodiscard]] PtyResult<void> push(std::span<const std::uint8_t> bytes, Pty::WriteDone done);
  // Drops every pending byte, here and in the terminal; the writes waiting
  // for room are answered with success (the user has stopped them).
  void drop_pending();
  // Ends the input: waiting writes fail, and every later one.
  void end();

  // For the writer thread.
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Writes what the master takes now; false once nothing is left to write.
  bool drain();

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
    std::uint64_t end = 0;  // where it ends in all the bytes ever pushed
    Pty::WriteDone done;    // null once answered
  };
  using Answers = std::vector<std::pair<Pty::WriteDone, PtyResult<void>>>;

  void write_now(Answers& answers);
  void answer_queued(Answers& answers);
  void fail_all(const PtyError& error, Answers& answers);
  static void deliver(Answers& answers);

  const sys::UniqueFd fd_;
  const std::string slave_path_;
  std::mutex m_;
  std::deque<Entry> entries_;
  std::uint64_t pushed_ = 0;
  std::uint64_t written_ = 0;  // pushed and then written or dropped
  bool watched_ = false;       // the writer thread holds the queue
  std::optional<PtyError> ended_;
};

}  // namespace quorvane::pty
