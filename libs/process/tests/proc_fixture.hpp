#pragma once
// The recorded /proc tree the readers are tested on.

#include <filesystem>

#include "test_env.hpp"

namespace quorvane::process {

inline std::filesystem::path proc_fixture() {
  return quorvane::testing::path_from_env("QUORVANE_TEST_PROCESS_FIXTURES") / "proc";
}

}  // namespace quorvane::process
