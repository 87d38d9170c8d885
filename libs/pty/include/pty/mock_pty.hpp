#pragma once
// A Pty for tests of the code above this layer: output is scripted, input
// and resizes are recorded, the exit is set by the test. Thread-safe.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "pty/pty.hpp"

namespace quorvane::pty {

class MockPty final : public Pty {
 public:
  struct Shared;

  explicit MockPty(PtySize size = {}, std::optional<std::uint32_t> pid = 4242);
  ~MockPty() override;

  // Scripting, from the test.
  void push_output(std::string_view bytes);  // the reader returns it in order
  void end_output();                         // the reader then returns 0
  void exit(std::uint32_t code);             // wait() returns `code`
  void set_input_hidden(bool hidden);
  void fail_writes(PtyError error);  // every later write() fails

  // What the code under test did.
  [[nodiscard]] std::string written() const;
  [[nodiscard]] std::vector<PtySize> resizes() const;
  [[nodiscard]] PtySize size() const;
  [[nodiscard]] int kills() const;

  const std::string& term_id() const override { return term_id_; }
  std::optional<std::uint32_t> process_id() const override { return pid_; }
  using Pty::write;
  // Takes the bytes at once.
  PtyResult<void> write(std::span<const std::uint8_t> bytes, WriteDone done) override;
  void end_input() override;
  PtyResult<void> resize(PtySize size) override;
  bool input_hidden() const override;
  std::unique_ptr<PtyReader> take_reader() override;
  PtyResult<std::uint32_t> wait() override;
  std::optional<std::uint32_t> try_wait() override;
  // Ends the output and exits with 137 (SIGKILL) unless already exited.
  PtyResult<void> kill_process_tree() override;

 private:
  std::string term_id_ = "term-0";
  std::optional<std::uint32_t> pid_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorvane::pty
