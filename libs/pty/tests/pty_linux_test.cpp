/*
 * Runs real shells on Linux pseudo-terminals and checks what they print, how they end and what
 * they leave behind in this process. The fixture gives each test a temporary home, and its start
 * helpers pair a spawned terminal with a thread that collects the output. Tests type commands,
 * wait for text to appear and then ask for exit codes, so the collected text is shared between two
 * threads under a lock. The shell has to end before its collector is destroyed, because the
 * collector's thread reads until the output ends. Other tests read directly, to see the end of
 * output or count descriptors themselves.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "pty/pty.hpp"
#include "pty/shadow_terminal.hpp"

namespace quorvane::pty {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: only a broken spawn ever waits this long.
constexpr auto kPatience = 20s;

// Reads a shell's output on a thread of its own, as a session does.
class Output {
 public:
  explicit Output(std::unique_ptr<PtyReader> reader)
      : reader_(std::move(reader)), thread_([this] { run(); }) {}
  // Blocks until run() meets the end of the output or an error, so whoever owns this must end the
  // shell first.
  ~Output() { thread_.join(); }

  // Waits until the output contains `needle`; returns whether it did.
  bool wait_for(const std::string& needle, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    // The end of the output also wakes the wait, so a missing needle fails at once instead of
    // after kPatience. The second search, under the same lock, then tells a match from an end
    // without one.
    return changed_.wait_for(lock, kPatience, [&] {
      return text_.find(needle, from) != std::string::npos || ended_;
    }) && text_.find(needle, from) != std::string::npos;
  }
  bool wait_for_end() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::string first_read() {
    std::lock_guard lock(mutex_);
    return first_read_;
  }

 private:
  void run() {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
      auto n = reader_->read(buffer);
      // The lock is taken after the read returns; held during a blocking read, it would keep every
      // waiter from looking at the text.
      std::lock_guard lock(mutex_);
      if (!n || *n == 0) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      const std::string chunk(reinterpret_cast<const char*>(buffer.data()), *n);
      if (first_read_.empty()) first_read_ = chunk;
      text_ += chunk;
      changed_.notify_all();
    }
  }

  std::unique_ptr<PtyReader> reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::string first_read_;
  bool ended_ = false;
  // Declared last because members are initialised in this order: run() starts at once and uses the
  // reader, the lock and the text.
  std::thread thread_;
};

// A shell with its output collected; ends the shell before the reader.
struct Shell {
  std::unique_ptr<Pty> pty;
  std::unique_ptr<Output> output;

  Shell() = default;
  // The destructor below suppresses the implicit move, which start() needs to hand a Shell out by
  // value. A moved-from Shell holds null pointers, so its destructor does nothing.
  Shell(Shell&&) = default;
  ~Shell() {
    // The kill ends the output, which lets the join inside output.reset() return. In the other
    // order the join would wait for a shell that is still running.
    if (pty) (void)pty->kill_process_tree();
    output.reset();
  }
  void type(std::string_view text) const {
    auto done =
        pty->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // A fatal assertion returns from this helper alone, so the test that called it goes on.
    ASSERT_TRUE(done) << done.error().message();
  }
};

std::size_t open_descriptors() {
  std::size_t n = 0;
  // The iteration's own open directory is counted too. That adds the same to each count, so two
  // counts can be compared.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

SpawnOptions options_for(std::string program) {
  SpawnOptions options;
  options.shell = std::move(program);
  return options;
}

// With WNOHANG a running child gives 0 and an ended one its pid, so both make this false; -1 with
// ECHILD means there is no child of either sort.
bool no_children_left() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

class PtyLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array, because mkdtemp writes the chosen name over the X characters in place.
    char pattern[] = "/tmp/quorvane-pty-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    home_ = root_ / "home";
    fs::create_directories(home_);
    // Each test runs in a process of its own: the shell's home is private.
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing out of the teardown.
    fs::remove_all(root_, ec);
  }

  Shell start(SpawnOptions options) {
    auto pty = spawn_pty(options);
    // Fatal assertions need a function returning void, so a failed spawn is recorded here and an
    // empty Shell returned. Callers therefore assert shell.pty before using it.
    EXPECT_TRUE(pty) << pty.error().message();
    if (!pty) return {};
    Shell shell;
    shell.pty = std::move(*pty);
    shell.output = std::make_unique<Output>(shell.pty->take_reader());
    return shell;
  }
  Shell start(const std::string& program) {
    SpawnOptions options;
    options.shell = program;
    return start(options);
  }
  // sh running `script` alone.
  Shell run_script(const std::string& script) {
    SpawnOptions options;
    options.shell = "/bin/sh";
    options.args = {"-c", script};
    return start(options);
  }

  fs::path root_;
  fs::path home_;
};

const char* const kShells[] = {"/bin/sh", "/bin/bash"};

TEST_F(PtyLinuxTest, StartsInTheChosenFolderWithItsEnvironment) {
  const fs::path work = root_ / "work dir";
  fs::create_directories(work);
  for (const char* program : kShells) {
    SCOPED_TRACE(program);
    SpawnOptions options;
    options.shell = program;
    options.cwd = work.string();
    options.env = {{"QUORVANE_TEST", "hello there"}};
    Shell shell = start(options);
    ASSERT_TRUE(shell.pty);
    // The terminal echoes this line with its variables unexpanded, so the texts awaited below can
    // come only from the shell's own output.
    shell.type("echo \"V=$QUORVANE_TEST T=$TERM\"; echo \"P=$PATH\"; echo \"D=$(pwd)\"\n");
    EXPECT_TRUE(shell.output->wait_for("V=hello there T=xterm-256color"));
    EXPECT_TRUE(shell.output->wait_for("D=" + work.string() + "\r\n"));
    EXPECT_TRUE(shell.output->wait_for("P=" + (home_ / ".quorvane/bin").string() + ":"));
    // An empty entry in a search path means the current folder, so two colons in a row must not
    // appear.
    EXPECT_EQ(shell.output->text().find("::"), std::string::npos);
  }
  struct stat st {};
  ASSERT_EQ(::stat((home_ / ".quorvane/bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask picks the group and other bits: mode 0700 gives 0, while 0755 would give 055 and
  // fail.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(PtyLinuxTest, SearchPathGivenByTheCallerFollowsTheBinFolder) {
  SpawnOptions options = options_for("/bin/sh");
  // The trailing colon is an empty last entry. The dot typed after $PATH below marks where the
  // value ends, so "/bin." shows that the entry was dropped.
  options.env = {{"PATH", "/opt/quorvane-none:/usr/bin:/bin:"}};
  Shell shell = start(options);
  ASSERT_TRUE(shell.pty);
  shell.type("echo \"P=$PATH.\"\n");
  EXPECT_TRUE(shell.output->wait_for("P=" + (home_ / ".quorvane/bin").string() +
                                     ":/opt/quorvane-none:/usr/bin:/bin.\r\n"));
}

TEST_F(PtyLinuxTest, WriteAndResizeDoNotWaitForABlockedWait) {
  Shell shell = start("/bin/sh");
  ASSERT_TRUE(shell.pty);
  std::uint32_t code = 0;
  // 999 stands for a failed wait, as no exit code reaches it. The main thread reads code only
  // after the join, so it needs no lock.
  std::thread waiter([&] { code = shell.pty->wait().value_or(999); });
  ASSERT_TRUE(shell.pty->resize({90, 20}));
  // Sizes are given as columns then rows, but stty prints rows first, hence "20 90" for {90, 20}.
  // The exit is what releases the waiting thread.
  shell.type("stty size; exit 7\n");
  EXPECT_TRUE(shell.output->wait_for("20 90"));
  waiter.join();
  EXPECT_EQ(code, 7u);
}

// How one write ended, waited for.
class Answer {
 public:
  // The callback keeps a pointer to this object, so the Answer must outlive the write it is handed
  // to.
  Pty::WriteDone done() {
    return [this](PtyResult<void> result) {
      std::lock_guard lock(mutex_);
      result_ = std::move(result);
      changed_.notify_all();
    };
  }
  bool came() {
    std::lock_guard lock(mutex_);
    return result_.has_value();
  }
  // Empty when nothing came within kPatience. Callers check that first, then the result inside,
  // which may itself be an error.
  std::optional<PtyResult<void>> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PtyResult<void>> result_;
};

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  // Only a view: given a temporary string, it is valid until the end of the calling statement.
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A program that reads nothing: writes return at once, the first megabyte
// is answered, more waits for room until the input ends, and later writes
// fail at once.
TEST_F(PtyLinuxTest, InputQueuesWhileTheProgramReadsNothing) {
  Shell shell = run_script("exec sleep 60");
  ASSERT_TRUE(shell.pty);
  // Whole lines: the line discipline keeps them for the reader and stops
  // taking more, where it would drop the rest of an overlong line.
  const auto lines = [](std::size_t bytes, char c) {
    // Rounds up to whole lines of 100 bytes: 256 * 1024 = 262144 bytes become 2622 lines, or
    // 262200 bytes.
    std::string out;
    while (out.size() < bytes) out += std::string(99, c) + "\n";
    return out;
  };
  Answer first, second;
  ASSERT_TRUE(shell.pty->write(as_bytes(lines(kQueuedInputBytes, 'x')), first.done()));
  ASSERT_TRUE(shell.pty->write(as_bytes(lines(256 * 1024, 'y')), second.done()));
  auto answered = first.wait();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(*answered);
  // Looks without waiting: the first write has been answered, while this one must still be held
  // back.
  EXPECT_FALSE(second.came());

  shell.pty->end_input();
  answered = second.wait();
  ASSERT_TRUE(answered);
  ASSERT_FALSE(*answered);
  EXPECT_EQ(answered->error(), (PtyError{PtyError::Kind::kIo, std::string(kInputEnded)}));
  // No callback is passed here, so the refusal has to come back as the return value.
  auto later = shell.pty->write(as_bytes("z"));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().text, kInputEnded);
}

// The interrupt key gets past a paste the program never reads: the
// foreground program is interrupted and the paste's writes are answered.
TEST_F(PtyLinuxTest, InterruptKeyGetsPastWaitingInput) {
  Shell shell = run_script("sleep 60; echo not-interrupted");
  ASSERT_TRUE(shell.pty);
  ASSERT_TRUE(shell.output->wait_for("\x07"));  // the title report: the program runs
  std::string lines;
  while (lines.size() < 2 * kQueuedInputBytes) lines += "echo pasted\n";
  Answer paste;
  ASSERT_TRUE(shell.pty->write(as_bytes(lines), paste.done()));
  // The paste is twice kQueuedInputBytes, so this byte would never reach the terminal if it had to
  // wait its turn behind it.
  ASSERT_TRUE(shell.pty->write(as_bytes("\x03")));
  auto answered = paste.wait();
  ASSERT_TRUE(answered);
  EXPECT_TRUE(*answered);
  // The interrupt goes to the whole foreground process group, so sh dies along with sleep and
  // never runs the echo. The code is 128 + 2 = 130.
  EXPECT_EQ(shell.pty->wait().value_or(0), 128u + SIGINT);
  EXPECT_EQ(shell.output->text().find("not-interrupted"), std::string::npos);
}

TEST_F(PtyLinuxTest, MissingFolderFallsBackToHome) {
  SpawnOptions options;
  options.shell = "sh";  // found through the search path
  options.cwd = (root_ / "gone").string();
  Shell shell = start(options);
  ASSERT_TRUE(shell.pty);
  shell.type("echo \"D=$(pwd)\"\n");
  EXPECT_TRUE(shell.output->wait_for("D=" + home_.string() + "\r\n"));
}

// Whatever the shell and its profile do about titles, the title report
// comes first, so the session learns that the shell runs.
TEST_F(PtyLinuxTest, ReportsAWindowTitleOnceTheShellRuns) {
  for (const char* program : {"/bin/sh", "/bin/bash", "/usr/bin/zsh", "/usr/bin/fish"}) {
    SCOPED_TRACE(program);
    Shell shell = start(program);
    ASSERT_TRUE(shell.pty);
    const std::string title = std::string("\x1b]0;") + program + "\x07";
    ASSERT_TRUE(shell.output->wait_for(title));
    // Equality, not a prefix: the report must arrive as a read of its own, with no prompt or
    // profile output attached.
    EXPECT_EQ(shell.output->first_read(), title);
    ShadowTerminal shadow(80, 24);
    shadow.feed(shell.output->text());
    EXPECT_TRUE(shadow.title_seen());
    ASSERT_TRUE(shell.pty->kill_process_tree());
    EXPECT_TRUE(shell.output->wait_for_end());
  }
}

TEST_F(PtyLinuxTest, ResizeIsSeenByTheShell) {
  SpawnOptions options;
  options.shell = "/bin/sh";
  options.size = {132, 43};
  Shell shell = start(options);
  ASSERT_TRUE(shell.pty);
  shell.type("stty size\n");
  EXPECT_TRUE(shell.output->wait_for("43 132"));
  ASSERT_TRUE(shell.pty->resize({100, 30}));
  shell.type("stty size\n");
  EXPECT_TRUE(shell.output->wait_for("30 100"));
}

TEST_F(PtyLinuxTest, ExitCodesAndSignals) {
  // A death by signal is reported as 128 plus its number, so SIGKILL gives 137 and SIGHUP 129. In
  // the inputs $$ is the shell's own pid.
  const struct {
    const char* input;
    std::uint32_t code;
  } cases[] = {
      {"exit 0\n", 0},
      {"exit 3\n", 3},
      {"exit 255\n", 255},
      {"kill -9 $$\n", 128 + SIGKILL},
      {"kill -HUP $$\n", 128 + SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Shell shell = start("/bin/sh");
    ASSERT_TRUE(shell.pty);
    shell.type(c.input);
    EXPECT_TRUE(shell.output->wait_for_end());
    auto code = shell.pty->wait();
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, c.code);
    // The status is kept: later calls answer the same.
    EXPECT_EQ(shell.pty->wait().value_or(999), c.code);
    EXPECT_EQ(shell.pty->try_wait(), c.code);
  }
}

// A read takes what is there beyond the first block, and loses and repeats
// nothing in between.
TEST_F(PtyLinuxTest, AFloodReadInLargeBlocksArrivesWholeAndInOrder) {
  // Spawned without the fixture's helper, whose collector would take the reader and use smaller
  // blocks.
  auto pty = spawn_pty([] {
    SpawnOptions options;
    options.shell = "/bin/sh";
    options.args = {"-c", "seq 1 40000"};
    return options;
  }());
  ASSERT_TRUE(pty) << pty.error().message();
  auto reader = (*pty)->take_reader();
  std::string text;
  std::array<std::uint8_t, 16384> buffer{};
  for (;;) {
    auto n = reader->read(buffer);
    ASSERT_TRUE(n) << n.error().message();
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  std::string expected;
  // The terminal turns each newline into CR LF. The numbers have 188894 digits, and with 80000
  // line-end bytes that makes 268894, so at least 17 reads of 16384 bytes are needed.
  for (int i = 1; i <= 40000; ++i) expected += std::to_string(i) + "\r\n";
  // After what the terminal says before the program starts.
  ASSERT_GE(text.size(), expected.size());
  EXPECT_TRUE(text.ends_with(expected)) << text.substr(0, 64);
}

TEST_F(PtyLinuxTest, WritingNothingSucceeds) {
  Shell shell = start("/bin/sh");
  ASSERT_TRUE(shell.pty);
  EXPECT_TRUE(shell.pty->write({}));
  // The shell must still be running: an empty write is not taken as the end of the input.
  EXPECT_EQ(shell.pty->try_wait(), std::nullopt);
}

TEST_F(PtyLinuxTest, ReportsWhetherTypedInputIsHidden) {
  Shell shell = start("/bin/sh");
  ASSERT_TRUE(shell.pty);
  // Markers are computed, so the echo of the typed line never matches them.
  shell.type("stty -echo; echo off-$((1+1))\n");
  ASSERT_TRUE(shell.output->wait_for("off-2\r\n"));
  // Hidden means echo off while line mode is on. Of the three states tried here only this one
  // qualifies; the next turns line mode off as well, and the last turns both back on.
  EXPECT_TRUE(shell.pty->input_hidden());
  // A line editor's raw mode echoes by itself.
  shell.type("stty -icanon; echo raw-$((1+2))\n");
  ASSERT_TRUE(shell.output->wait_for("raw-3\r\n"));
  EXPECT_FALSE(shell.pty->input_hidden());
  shell.type("stty echo icanon; echo on-$((1+3))\n");
  ASSERT_TRUE(shell.output->wait_for("on-4\r\n"));
  EXPECT_FALSE(shell.pty->input_hidden());
}

TEST_F(PtyLinuxTest, KillEndsTheWholeTreeAndNeverSignalsAReapedShell) {
  // Orphans of the killed shell come to this process, so they can be
  // checked and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  Shell shell = start("/bin/bash");
  ASSERT_TRUE(shell.pty);
  // An interactive bash gives a background job a process group of its own, so a signal to the
  // shell's group alone would miss this sleep.
  shell.type("sleep 1000 & echo \"grandchild=$!\"\n");
  ASSERT_TRUE(shell.output->wait_for("\r\ngrandchild="));
  // Searching from 2 past the match skips its leading CR LF and finds the one after the number.
  // Without this wait a read could end inside the pid, and 12 would be taken for 1234.
  ASSERT_TRUE(shell.output->wait_for("\r\n", shell.output->text().rfind("\r\ngrandchild=") + 2));
  const std::string text = shell.output->text();
  const std::size_t at = text.rfind("\r\ngrandchild=") + std::string("\r\ngrandchild=").size();
  const pid_t grandchild = std::stoi(text.substr(at));
  ASSERT_GT(grandchild, 0);

  ASSERT_TRUE(shell.pty->kill_process_tree());
  EXPECT_EQ(shell.pty->wait().value_or(0), 128u + SIGKILL);
  int status = 0;
  // This works only because the orphan was handed to this process; for a process that is not its
  // child, waitpid would fail with ECHILD.
  ASSERT_EQ(::waitpid(grandchild, &status, 0), grandchild);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_TRUE(shell.output->wait_for_end());

  // The shell is reaped: its pid may belong to anyone now.
  EXPECT_TRUE(shell.pty->kill_process_tree());
}

TEST_F(PtyLinuxTest, DestroyingTheHandleEndsAndReapsTheShell) {
  auto pty = spawn_pty(options_for("/bin/sh"));
  ASSERT_TRUE(pty);
  const pid_t pid = static_cast<pid_t>((*pty)->process_id().value());
  auto reader = (*pty)->take_reader();
  EXPECT_EQ((*pty)->take_reader(), nullptr);
  // The arrow reaches the owning pointer inside the result, so this destroys the terminal handle,
  // not the result. The pid and the reader were taken beforehand for that reason.
  pty->reset();
  // Signal 0 delivers nothing and only tests that the pid exists. An ended but unreaped shell
  // would still be found, so ESRCH shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  // The reader outlives the handle and sees the end of the output.
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    auto n = reader->read(buffer);
    ASSERT_TRUE(n);
    if (*n == 0) break;
  }
}

TEST_F(PtyLinuxTest, FailedSpawnsReportAndLeaveNothingBehind) {
  const fs::path not_executable = root_ / "plain-file";
  // The temporary stream closes the file at the end of this statement, and files made this way get
  // no execute permission.
  std::ofstream(not_executable) << "#!/bin/sh\n";
  SpawnOptions bad_name = options_for("/bin/sh");
  bad_name.env = {{"A=B", "x"}};
  const struct {
    const char* name;
    SpawnOptions options;
    const char* detail;
  } cases[] = {
      {"missing path", options_for((root_ / "missing").string()), "No such file or directory"},
      {"not on the search path", options_for("quorvane-no-such-shell"), "Unable to find program"},
      {"not executable", options_for(not_executable.string()), "Permission denied"},
      {"bad variable name", bad_name, "A=B"},
      {"empty program", options_for(""), "Invalid shell program"},
  };
  const std::size_t before = open_descriptors();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pty = spawn_pty(c.options);
    ASSERT_FALSE(pty);
    EXPECT_EQ(pty.error().kind, PtyError::Kind::kSpawn);
    EXPECT_TRUE(pty.error().message().starts_with("PTY spawn failed: ")) << pty.error().message();
    EXPECT_NE(pty.error().message().find(c.detail), std::string::npos) << pty.error().message();
    // Checked right after the failure: a child started for the attempt must be reaped before
    // spawn_pty returns.
    EXPECT_TRUE(no_children_left());
  }
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(PtyLinuxTest, HundredSpawnsLeakNoDescriptor) {
  const std::size_t before = open_descriptors();
  for (int i = 0; i < 100; ++i) {
    SpawnOptions options = options_for("/bin/sh");
    options.report_title = false;
    auto pty = spawn_pty(options);
    ASSERT_TRUE(pty) << pty.error().message();
    auto reader = (*pty)->take_reader();
    const std::string bye = "exit\n";
    ASSERT_TRUE(
        (*pty)->write(std::span(reinterpret_cast<const std::uint8_t*>(bye.data()), bye.size())));
    std::array<std::uint8_t, 4096> buffer{};
    // Reads to the end before asking for the exit code. The reader and the handle go out of scope
    // with each round, so the count after the loop should equal the one before it.
    for (;;) {
      auto n = reader->read(buffer);
      ASSERT_TRUE(n);
      if (*n == 0) break;
    }
    EXPECT_EQ((*pty)->wait().value_or(99), 0u);
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(no_children_left());
}

TEST_F(PtyLinuxTest, ShellInheritsNoStrayDescriptor) {
  // A descriptor opened elsewhere in the process without close-on-exec.
  const int original = ::open("/dev/null", O_RDONLY);
  // F_DUPFD picks the lowest free number from 200 up and leaves close-on-exec unset on the copy,
  // so this descriptor would survive an exec unless the spawn closes it.
  const int stray = ::fcntl(original, F_DUPFD, 200);
  ::close(original);
  ASSERT_GE(stray, 200);
  Shell shell = start("/bin/sh");
  ASSERT_TRUE(shell.pty);
  // $$ makes the shell look at its own descriptors. The echoed line holds the sum unevaluated, so
  // "clean-2" can come only from the command's result.
  shell.type("test -e /proc/$$/fd/" + std::to_string(stray) +
             " && echo \"stray-$((1+1))\" || echo \"clean-$((1+1))\"\n");
  EXPECT_TRUE(shell.output->wait_for("clean-2\r\n")) << shell.output->text();
  ::close(stray);
}

}  // namespace
}  // namespace quorvane::pty
