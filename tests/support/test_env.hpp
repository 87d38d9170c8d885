#pragma once
// Paths of the checkout and of the build reach a test at run time, set by
// ctest, and are never compiled in: a test's object then does not depend on
// where the tree was cloned, and a compiler cache serves it to every clone.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace quorvane::testing {

inline std::filesystem::path path_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s is not set: run the test through ctest\n", name);
    std::abort();
  }
  return value;
}

}  // namespace quorvane::testing
