#pragma once
// The process's two task pools. Command handlers run on task_pool(); work
// that blocks for long (file walks, searches, process sampling, font
// parsing) goes to blocking_pool(), so it never holds up command tasks.
// Both are elastic (see TaskPool) and live until the process ends.

#include <memory>

#include "runtime/task_pool.hpp"

namespace quorvane::runtime {

std::shared_ptr<TaskPool> task_pool();
std::shared_ptr<TaskPool> blocking_pool();

}  // namespace quorvane::runtime
