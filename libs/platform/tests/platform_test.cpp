/*
 * Exercises the user, font and shared library functions against the machine the tests run on, so
 * they need a password entry for the current user, installed fonts and glibc. The comparisons with
 * loader messages rest on glibc's exact wording.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/fonts.hpp"
#include "platform/shared_library.hpp"
#include "platform/user.hpp"

namespace quorvane::platform {
namespace {

TEST(CurrentUser, HasANameAndAnAbsoluteHome) {
  const auto real = current_user(Who::kReal);
  ASSERT_TRUE(real.has_value());
  EXPECT_FALSE(real->name.empty());
  if (real->home) {
    EXPECT_EQ(real->home->front(), '/');
  }
  // In a process with a changed effective ID the two may name different users, so the names are
  // compared only when the IDs agree.
  if (::getuid() == ::geteuid()) {
    EXPECT_EQ(current_user(Who::kEffective)->name, real->name);
  }
}

TEST(InstalledFontFiles, ListsEachFileOnceWithAbsolutePaths) {
  auto files = installed_font_files();
  // The set-up installs at least one font package.
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) EXPECT_TRUE(f.is_absolute()) << f;
  // Sorting puts equal paths side by side, the only place adjacent_find looks.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end());
}

// What a lazily opened library gives: its functions, and the loader's own
// text for a missing file, a file that is no library and a missing symbol.
TEST(SharedLibrary, FindsFunctionsAndReportsTheLoadersText) {
  const auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc.has_value()) << libc.error().text;
  pid_t (*pid)() = nullptr;
  const auto bound = libc->bind("getpid", pid);
  ASSERT_TRUE(bound.has_value()) << bound.error().text;
  EXPECT_EQ(pid(), ::getpid());
  // Starts null, so the check below shows that a failed bind() leaves no address behind.
  void (*none)() = nullptr;
  const auto absent = libc->bind("quorvane_no_such_function", none);
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(absent.error().text.find("undefined symbol: quorvane_no_such_function"),
            std::string::npos)
      << absent.error().text;

  const auto missing = SharedLibrary::open("libquorvane-missing.so.1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text,
            "libquorvane-missing.so.1: cannot open shared object file: No such file or directory");

  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/quorvane-library-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string text_file = std::string(folder) + "/libnotes.so";
  if (FILE* f = std::fopen(text_file.c_str(), "w")) {
    // The text is longer than the 64-byte ELF header of a 64-bit system; a shorter file would get
    // "file too short" instead of the header error.
    std::fputs("this text is no shared library, though it is long enough to be read as one\n", f);
    std::fclose(f);
  }
  const auto not_a_library = SharedLibrary::open(text_file);
  ASSERT_FALSE(not_a_library.has_value());
  EXPECT_EQ(not_a_library.error().text, text_file + ": invalid ELF header");
  std::remove(text_file.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace quorvane::platform
