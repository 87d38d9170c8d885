#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/fonts.hpp"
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
  if (::getuid() == ::geteuid()) {
    EXPECT_EQ(current_user(Who::kEffective)->name, real->name);
  }
}

TEST(InstalledFontFiles, ListsEachFileOnceWithAbsolutePaths) {
  auto files = installed_font_files();
  // The set-up installs at least one font package.
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) EXPECT_TRUE(f.is_absolute()) << f;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end());
}

}  // namespace
}  // namespace quorvane::platform
