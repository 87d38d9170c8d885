#include "command_history/parser.hpp"

#include <gtest/gtest.h>

#include "marks.hpp"

namespace quorvane::command_history {
namespace {

using namespace std::chrono_literals;

// A compact, comparable form of events: "S:text" and "F:code" / "F:-".
std::vector<std::string> summary(const std::vector<CaptureEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (auto* s = std::get_if<Started>(&e)) out.push_back("S:" + s->command);
    else {
      auto& f = std::get<Finished>(e);
      out.push_back("F:" + (f.exit_code ? std::to_string(*f.exit_code) : std::string("-")));
    }
  }
  return out;
}

std::vector<std::string> feed_output(PaneParser& p, std::initializer_list<std::string_view> chunks) {
  std::vector<std::string> all;
  for (auto c : chunks) {
    auto s = summary(parse_shell_marks(p, c));
    all.insert(all.end(), s.begin(), s.end());
  }
  return all;
}

TEST(Marks, OneCommandInOneChunk) {
  PaneParser p;
  const auto out = feed_output(p, {mark("A") + "$ " + mark("B") + "ls -la" + mark("C") + "total 0\r\n" + mark("D;1")});
  EXPECT_EQ(out, (std::vector<std::string>{"S:ls -la", "F:1"}));
  EXPECT_EQ(p.mode, CaptureMode::kMarks);
}

// Splitting the stream anywhere (inside the prefix, the payload, between ESC
// and the backslash of a terminator) must not change what is seen.
TEST(Marks, SameEventsWhereverTheStreamIsSplit) {
  const std::string stream = mark("A") + "user@host:~$ " + mark("B") + "git status" + mark("C", "\x1b\\") +
                             "On branch main\r\n" + mark("D;0", "\x1b\\") + mark("A") + "$ " + mark("B") + "false" +
                             mark("C") + mark("D;1");
  const std::vector<std::string> expected{"S:git status", "F:0", "S:false", "F:1"};
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 7) {
      PaneParser p;
      const std::string_view s = stream;
      track_input_line(p, "git status\rfalse\r");  // pasted: what follows each B is echo
      EXPECT_EQ(feed_output(p, {s.substr(0, cut), s.substr(cut, cut2 - cut), s.substr(cut2)}), expected)
          << "cuts at " << cut << " and " << cut2;
    }
  }
}

TEST(Marks, FinishPayloads) {
  struct Case {
    const char* payload;
    const char* expected;
  } cases[] = {{"D", "F:-"},      {"D;abc", "F:-"}, {"D;-2", "F:-2"},         {"D;+7", "F:7"}, {"D;3;x", "F:3"},
               {"D;", "F:-"},     {"Dx", "F:-"},    {"D;99999999999", "F:-"}, {"D;1.5", "F:-"}, {"D;-", "F:-"}};
  for (const auto& c : cases) {
    PaneParser p;
    EXPECT_EQ(feed_output(p, {mark(c.payload)}), std::vector<std::string>{c.expected}) << c.payload;
  }
}

TEST(Marks, NothingCollectedRecordsNothing) {
  PaneParser p;
  EXPECT_TRUE(feed_output(p, {mark("B") + "   \t " + mark("C")}).empty());  // blanks only
  EXPECT_TRUE(feed_output(p, {"echo hi" + mark("C")}).empty());           // C without B
}

// An empty or unknown mark must not hide the marks that follow it.
TEST(Marks, UnknownOrEmptyMarkIsSkipped) {
  PaneParser p;
  EXPECT_EQ(feed_output(p, {mark("") + mark("Z;junk") + mark("B") + "make" + mark("C") + mark("D;2")}),
            (std::vector<std::string>{"S:make", "F:2"}));
}

TEST(Marks, OverflowKeepsOnlyTheTail) {
  PaneParser p;
  parse_shell_marks(p, std::string(20000, 'x'));
  EXPECT_EQ(p.output.size(), kOutputKeepBytes);
}

TEST(ScreenModes, AlternateScreenStopsTypingAndBracketedPasteDoesNot) {
  PaneParser p;
  parse_shell_marks(p, "\x1b[?1049h");
  EXPECT_TRUE(summary(track_input_line(p, "vim-typing\r")).empty());
  parse_shell_marks(p, "\x1b[?1049l");
  EXPECT_EQ(summary(track_input_line(p, "ls\r")), std::vector<std::string>{"S:ls"});

  // Line editors switch bracketed paste on at every prompt.
  parse_shell_marks(p, "\x1b[?2004h$ ");
  EXPECT_EQ(summary(track_input_line(p, "pwd\r")), std::vector<std::string>{"S:pwd"});

  // Several parameters, or a mode split over two chunks, are not taken.
  parse_shell_marks(p, "\x1b[?1049;1h");
  EXPECT_FALSE(p.alt_screen);
  parse_shell_marks(p, "\x1b[?10");
  parse_shell_marks(p, "49h");
  EXPECT_FALSE(p.alt_screen);
}

TEST(TypedLine, Editing) {
  struct Case {
    const char* keys;
    std::vector<std::string> expected;
  } cases[] = {
      {"ls\x7fs\r", {"S:ls"}},
      {"ls\bs\r", {"S:ls"}},
      {"rm -rf x\x15\r", {}},             // Ctrl-U
      {"\x1b[A\r", {}},                   // up arrow, Alt+O, Tab, Ctrl-A: left to the echo, none here
      {"\x1bOx\r", {}},
      {"a\tb\x01" "c\r", {}},
      {"git stats\x17status\r", {"S:git status"}},  // Ctrl-W
      {"rm -rf x\x03id\r", {"S:id"}},     // Ctrl-C
      {"caf\xc3\xa9\x7f\x7f" "e\r", {"S:cae"}},  // backspace removes a whole character
      {"  make  \n", {"S:make"}},
      {"one\rtwo\r", {"S:one", "S:two"}},
  };
  for (const auto& c : cases) {
    PaneParser p;
    EXPECT_EQ(summary(track_input_line(p, c.keys)), c.expected) << c.keys;
  }
}

// Keys whose effect only the shell's editor knows: the line is read from
// its echo once the echo ends, and kept only if it agrees with the keys.
TEST(TypedLine, EditedLinesAreReadFromTheEcho) {
  struct Step {
    const char* keys;
    const char* output;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    std::uint16_t cols = 80;
  } cases[] = {
      {"completion, echo key by key",
       {{"", "$ "},
        {"printe", "printe"},
        {"\t", "nv "},
        {"HOME\r", "HOME\r\n"},
        {"", "/home/u\r\n$ "}},
       {"S:printenv HOME", "F:-"}},
      {"completion, keys ahead of the echo",
       {{"", "\x1b[01;32m$\x1b[0m "}, {"cat ta\t\r", ""}, {"", "cat ta"}, {"", "ble.txt \r\n"}},
       {"S:cat table.txt"}},
      {"completion, then backspace",
       {{"", "$ "}, {"ls fo\t\x7f\x7fx\r", "ls foo/\b \b\b \bx\r\n"}},
       {"S:ls fox"}},
      {"history recall", {{"", "$ "}, {"\x1b[A\r", "echo hi\r\n"}}, {"S:echo hi"}},
      {"recall, then Ctrl-C",
       {{"", "$ "}, {"\x1b[A\x03", "echo hi^C\r\n$ "}, {"id\r", "id\r\n"}},
       {"S:id"}},
      {"an echo that disagrees with the keys", {{"", "$ "}, {"ls\t\r", "echo x\r\n"}}, {}},
      {"a tab the terminal echoed", {{"", "$ "}, {"printe\tHOME\r", "printe\tHOME\r\n"}}, {}},
      {"an echo with no text", {{"", "$ "}, {"\t\r", "\a\r\n"}}, {}},
      {"an echo that reaches the margin",
       {{"", "$ "}, {"\x1b[A\r", "echo 0123456789abc\r\n"}},
       {},
       20},
      {"typed while a command runs",
       {{"", "$ "}, {"sleep 1\r", "sleep 1\r\n"}, {"\x1b[A\r", "echo hi"}, {"", "\r\n$ "}},
       {"S:sleep 1", "F:-"}},
  };
  for (const auto& c : cases) {
    PaneParser p;
    p.cols = c.cols;
    std::vector<std::string> got;
    for (const auto& step : c.steps) {
      for (auto& e : summary(track_input_line(p, step.keys))) got.push_back(e);
      for (auto& e : summary(parse_shell_marks(p, step.output))) got.push_back(e);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(TypedLine, NothingIsTrackedWhileTheTerminalHidesIt) {
  PaneParser p;
  track_input_line(p, "sudo ls\r");
  // The password prompt: the terminal does not echo.
  EXPECT_TRUE(summary(track_input_line(p, "hunter2\r", Typing::kHidden)).empty());
  // Half a line typed hidden never joins the next visible one.
  track_input_line(p, "secr", Typing::kHidden);
  EXPECT_EQ(summary(track_input_line(p, "ls\r")), std::vector<std::string>{"S:ls"});
}

// In a marked shell the command is the echoed line as the screen shows it;
// keys only imply edits, and lines typed into a running program are its own.
TEST(Marks, TheEchoedLineIsTheCommand) {
  PaneParser p;
  p.cols = 20;
  parse_shell_marks(p, mark("A") + "\x1b[1mhost\x1b[0m$ " + mark("B"));
  EXPECT_TRUE(summary(track_input_line(p, "echo ab\x1b[D\x1b[DX\r")).empty());
  EXPECT_EQ(feed_output(p, {"echo ab\b\bXab\b\b\r\n" + mark("C")}), std::vector<std::string>{"S:echo Xab"});
  EXPECT_TRUE(summary(track_input_line(p, "print(1)\r")).empty());
  // A long line wraps at the pane's width and reads back whole.
  parse_shell_marks(p, mark("D;0") + mark("A") + "$ " + mark("B"));
  track_input_line(p, " echo 0123456789abcdefghij\r");
  auto events = parse_shell_marks(p, " echo 0123456789abcdefghij\r\n" + mark("C"));
  ASSERT_EQ(events.size(), 1u);
  const auto& started = std::get<Started>(events[0]);
  EXPECT_EQ(started.command, "echo 0123456789abcdefghij");
  EXPECT_EQ(started.raw, " echo 0123456789abcdefghij");  // the leading blank stays for the secret rule
}

// bash redraws its prompt, mark and all, when an edit brings a coloured
// prompt's line to the last column; a prompt on a new line is a new one.
TEST(Marks, APromptRedrawnOnItsLineKeepsTheLine) {
  const std::string prompt = "\x1b[32mmine>\x1b[0m ";
  std::string right;
  for (int i = 0; i < 12; ++i) right += "\x1b[C";
  struct Case {
    const char* name;
    std::string keys;
    std::string echo;  // up to the command's start mark
    std::string command;
  };
  const Case cases[] = {
      {"insert reaching the last column", "echo abcdefgh\x1b[D\x1b[DX\r",
       "echo abcdefgh\b\bXgh \x1b[A\r" + prompt + mark("B") + right + "\r\n\r", "echo abcdefXgh"},
      {"a new prompt after Ctrl+C", "abc\x03id\r", "abc^C\r\n" + prompt + mark("B") + "id\r\n", "id"},
  };
  for (const auto& c : cases) {
    PaneParser p;
    p.cols = 20;
    parse_shell_marks(p, mark("A") + prompt + mark("B"));
    track_input_line(p, c.keys);
    EXPECT_EQ(feed_output(p, {c.echo + mark("C")}), std::vector<std::string>{"S:" + c.command}) << c.name;
  }
}

// Output that lands on the prompt's line before anything is typed (a
// background job finishing) is not part of the command; keys typed while a
// command runs are the next line's, so their echo is.
TEST(Marks, OutputAtAnIdlePromptIsNotTheCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // keys typed before the prompt, then what lands on it
    std::string landed;
    std::string keys;
    std::string echo;
    std::string command;
  };
  const std::vector<Case> cases{
      {"a job's line", {}, "AFTER-VIM\r\n", "echo alive\r", "echo alive\r\n", "echo alive"},
      {"coloured, no line end", {}, "\x1b[32mLATE\x1b[0m", "ls\r", "ls\r\n", "ls"},
      {"two chunks and a mark cut short",
       {},
       "RESTART-LATE\r\n\x1b]13",
       "pwd\r",
       "3;X\apwd\r\n",
       "pwd"},
      {"typed ahead while the last command ran", {"ls\r"}, "", "", "ls\r\n", "ls"},
      {"typed ahead, then Ctrl+C", {"ls\x03"}, "OUT\r\n", "id\r", "id\r\n", "id"},
      {"a second line pasted with the first", {"pwd\r"}, "", "", "pwd\r\n", "pwd"},
  };
  for (const auto& c : cases) {
    PaneParser p;
    p.cols = 40;
    parse_shell_marks(p, mark("A") + "$ " + mark("B"));
    track_input_line(p, "sleep 1\r");
    parse_shell_marks(p, "sleep 1\r\n" + mark("C"));
    for (const auto& keys : c.before) track_input_line(p, keys);
    parse_shell_marks(p, mark("D;0") + mark("A") + "$ " + mark("B"));
    if (!c.landed.empty()) parse_shell_marks(p, c.landed);
    if (!c.keys.empty()) track_input_line(p, c.keys);
    EXPECT_EQ(feed_output(p, {c.echo + mark("C")}), std::vector<std::string>{"S:" + c.command})
        << c.name;
  }
  // Enter on an empty line starts no command; the prompt it brings back is
  // idle like any other.
  PaneParser p;
  parse_shell_marks(p, mark("A") + "$ " + mark("B"));
  track_input_line(p, "\r");
  parse_shell_marks(p, "\r\n" + mark("D;0") + mark("A") + "$ " + mark("B"));
  parse_shell_marks(p, "LATE\r\n");
  track_input_line(p, "id\r");
  EXPECT_EQ(feed_output(p, {"id\r\n" + mark("C")}), std::vector<std::string>{"S:id"});
}

struct FakeTime {
  static inline std::chrono::steady_clock::time_point mono{};
  static std::chrono::steady_clock::time_point now() { return mono; }
};

TEST(TypedMode, ThirtySecondsWithoutMarks) {
  FakeTime::mono = std::chrono::steady_clock::time_point{} + 1h;
  PaneParser p(Clock{&runtime::utc_now, &FakeTime::now});
  parse_shell_marks(p, "motd\r\n");
  EXPECT_EQ(p.mode, CaptureMode::kUndecided);
  FakeTime::mono += 31s;
  parse_shell_marks(p, "more\r\n");
  EXPECT_EQ(p.mode, CaptureMode::kTyped);
  parse_shell_marks(p, mark("A"));
  EXPECT_EQ(p.mode, CaptureMode::kMarks);
}

// A shell without marks: the command ends when its prompt is drawn again.
TEST(TypedMode, EndOfCommandWhenThePromptReturns) {
  PaneParser p;
  parse_shell_marks(p, "user@host:~$ ");
  EXPECT_EQ(summary(track_input_line(p, "ls\r")), std::vector<std::string>{"S:ls"});
  EXPECT_EQ(p.prompt_line, "user@host:~$");
  EXPECT_EQ(p.mode, CaptureMode::kTyped);
  EXPECT_TRUE(summary(parse_shell_marks(p, "ls\r\nfile1  file2\n")).empty());
  EXPECT_EQ(summary(parse_shell_marks(p, "\ruser@host:~$ ")), std::vector<std::string>{"F:-"});
  EXPECT_FALSE(p.awaiting_prompt);
}

TEST(Sensitive, Rules) {
  struct Case {
    const char* command;
    bool sensitive;
  } cases[] = {
      {" ls", true},                   {"export GH_TOKEN=x", true},   {"export gh_token=x", true},
      {"echo Bearer abc", true},       {"npm tokens", false},         {"npm token list", true},
      {"gh auth token", true},         {"op read x", true},           {"opener", false},
      {"pass show mail", true},        {"passage", false},            {"gpg --decrypt", true},
      {"curl -H 'Authorization: x'", true}, {"mysql --password=x", true}, {"sshpass -p x ssh h", true},
      {"AWS_SECRET_ACCESS_KEY=1 aws s3 ls", true}, {"ls -la", false}, {"", false},
      {"x API_KEY=1", true},           {"git commit -m token", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_command(c.command), c.sensitive) << c.command;
}

// The text the shell reports before C is the command, whatever the screen
// showed around it (a right prompt, continuation prompts, a search line), and
// however the stream is split.
TEST(Marks, TheReportedTextIsTheCommand) {
  const auto text = [](std::string_view encoded) { return "\x1b]6973;" + std::string(encoded) + "\x07"; };
  struct Case {
    const char* name;
    std::string stream;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"continuation prompts and a right prompt on screen",
       mark("A") + "$ " + mark("B") + "echo multi \\\r\n> line\x1b[20C[0] ~" + text("echo multi \\%0Aline") +
           mark("C") + mark("D;0"),
       {"S:echo multi \\\nline", "F:0"}},
      {"control and invalid bytes decoded, invalid ones replaced",
       mark("A") + "$ " + mark("B") + "echo ^A" + text("echo %01 caf%E9 100%25 %zz") + mark("C"),
       {"S:echo \x01 caf\xEF\xBF\xBD 100% %zz"}},
      {"a report without C is dropped at the next prompt",
       mark("A") + "$ " + mark("B") + text("stale") + mark("A") + "$ " + mark("B") + "ls" + mark("C"), {"S:ls"}},
      {"an empty report records nothing", mark("A") + "$ " + mark("B") + "x" + text("") + mark("C"), {}},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      PaneParser p;
      track_input_line(p, "x\rx\r");  // typed ahead: what follows each B is echo
      const std::string_view s = c.stream;
      EXPECT_EQ(feed_output(p, {s.substr(0, cut), s.substr(cut)}), c.expected) << c.name << ", cut at " << cut;
    }
  }
  // The leading blank stays for the secret rule.
  PaneParser p;
  auto events = parse_shell_marks(p, mark("B") + text("%20echo secret") + mark("C"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<Started>(events[0]).raw, " echo secret");
}

}  // namespace
}  // namespace quorvane::command_history
