#include "runtime/pools.hpp"

namespace quorvane::runtime {
namespace {
// Never destroyed: detached tasks may still be running while the process exits.
std::shared_ptr<TaskPool>* make_pool() { return new std::shared_ptr<TaskPool>(std::make_shared<TaskPool>()); }
}  // namespace

std::shared_ptr<TaskPool> task_pool() {
  static auto* pool = make_pool();
  return *pool;
}

std::shared_ptr<TaskPool> blocking_pool() {
  static auto* pool = make_pool();
  return *pool;
}

}  // namespace quorvane::runtime
