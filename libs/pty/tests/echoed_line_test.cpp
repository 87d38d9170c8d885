/*
 * Gives echoed_line a prompt, the bytes echoed after it and a screen width, and compares the
 * result with the command line such a screen would show. The prompt sets the column where input
 * begins, so cursor moves in the echo only make sense after it. The cases run from plain typing to
 * edits that erase, insert or cross a wrapped row.
 */
#include "pty/echoed_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::pty {
namespace {

struct EchoCase {
  const char* name;
  std::string prompt;
  std::string echo;
  std::uint16_t cols;
  // A wrapped row joins on without a break, but a line feed inside the echo stays as \n, with the
  // "> " after it kept.
  std::string line;
};

// The echoes are what bash, zsh and fish printed for these edits on a real
// pseudo-terminal.
TEST(EchoedLineTest, ReadsTheLineAsTheScreenShowsIt) {
  const std::string bash_prompt = "\x1b[?2004hroot@vm:/tmp# ";
  const std::string zsh_prompt = "\r\x1b[0m\x1b[27m\x1b[24m\x1b[Jvm# ";
  // Draws 14 columns once the title and colour sequences are left out; the fish echo returns to
  // column 0 and moves right 14 to reach the input.
  const std::string fish_prompt =
      "\x1b]0;/tmp\x07\x1b[30m\x1b(B\x1b[m\r\x1b[92mroot\x1b(B\x1b[m@\x1b(B\x1b[mvm\x1b(B\x1b[m "
      "\x1b[31m/tmp\x1b(B\x1b[m\x1b(B\x1b[m# ";
  // In the delete and insert case the cursor goes back four to c, two deletions leave "abef", x
  // overwrites e, and the blank inserted before f takes y: "abxyf".
  const EchoCase cases[] = {
      {"typed as is", bash_prompt, "ls -la\r\n\x1b[?2004l\r", 80, "ls -la"},
      {"bash backspace", bash_prompt, "echo hellx\b\x1b[Ko\r\n\x1b[?2004l\r", 80, "echo hello"},
      {"bash insert after arrows", bash_prompt, "echo ab\b\bXab\b\b\r\n\x1b[?2004l\r", 80, "echo Xab"},
      {"zsh backspace", zsh_prompt,
       "\x1b[K\x1b[?1h\x1b=\x1b[?2004he\becho hellx\b \bo\x1b[?1l\x1b>\x1b[?2004l\r\r\n", 80,
       "echo hello"},
      {"fish absolute columns and colours", fish_prompt,
       "\x1b[K\r\x1b[14Cecho \r\x1b[19Cab\r\x1b[20C\r\x1b[19CXab\r\x1b[22C\b\b\b\b\b\b\b\b"
       "\x1b[34mecho\x1b[30m\x1b(B\x1b[m \x1b[36mXab\r\x1b[22C\x1b[30m\x1b(B\x1b[m\r\n\x1b[30m\x1b(B\x1b[m",
       80, "echo Xab"},
      {"bash edit across the wrap at 30 columns", bash_prompt,
       "echo 0123456789abcdefghijklmnopqrstuvwxyz" + std::string(24, '\b') + "\r\x1b[A" +
           [] {
             // From column 0 of the upper row, 29 steps reach column 29, the last of 30. Four
             // backspaces then stop at column 25, input offset 11 after the 14-column prompt,
             // where X goes in.
             std::string s;
             for (int i = 0; i < 29; ++i) s += "\x1b[C";
             return s;
           }() +
           "\b\b\b\bX6789abcdefghijklmnopqrstuvwxyz\x1b[A\r\n\r\r\n\x1b[?2004l\r",
       30, "echo 012345X6789abcdefghijklmnopqrstuvwxyz"},
      {"zsh edit across the wrap at 30 columns", zsh_prompt,
       "e\becho 0123456789abcdefghijk \r\x1b[Kl\rlmnopqrstuvwxyz" + std::string(14, '\b') +
           "\r\x1b[A\x1b[29C" + std::string(14, '\b') +
           "X6789abcdefghijklmnopqrstuvwxyz\x1b[A\x1b[?1l\x1b>\x1b[?2004l\x1b[1B\r\r\n",
       30, "echo 012345X6789abcdefghijklmnopqrstuvwxyz"},
      {"a leading blank is kept", bash_prompt, " echo hidden\r\n", 80, " echo hidden"},
      {"prompt redrawn after a carriage return", "$ ", "ls\r$ ls -l\x1b[K\r\n", 80, "ls -l"},
      {"wide characters and a combining mark", "$ ", "echo \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81\r\n", 80,
       "echo \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81"},
      {"deleted and inserted characters", "$ ", "abcdef\x1b[4D\x1b[2Px\x1b[@y\r\n", 80, "abxyf"},
      {"continuation line", "$ ", "echo 'a\r\n> b'\r\n", 80, "echo 'a\n> b'"},
      {"control bytes and invalid UTF-8 draw no control character", "$ ", "ab\x01\x07\xff\r\n", 80,
       "ab\xef\xbf\xbd"},
      {"prompt filling the row starts the input on the next", "0123456789", "ls\r\n", 10, "ls"},
      {"bash blank in the last column, pasted", "$ ", "echo abcdefghijkl mno\r\n\x1b[?2004l\r", 20,
       "echo abcdefghijkl mno"},
      {"bash blank in the last column, typed key by key", "$ ", "echo abcdefghijkl  \rmno\r\n\x1b[?2004l\r",
       20, "echo abcdefghijkl mno"},
      {"line ending in the last column", "$ ", "echo abcdefghijklm \r\r\n", 20, "echo abcdefghijklm"},
      {"a wide character that does not fit leaves no blank", "$ ", "abcdefg\xe6\x97\xa5x\r\n", 10,
       "abcdefg\xe6\x97\xa5x"},
  };
  for (const auto& c : cases) EXPECT_EQ(echoed_line(c.prompt, c.echo, c.cols), c.line) << c.name;
}

}  // namespace
}  // namespace quorvane::pty
