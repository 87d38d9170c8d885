#pragma once
// Runs file-system work on the blocking pool, so that a slow disk never holds
// a command task.

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "runtime/oneshot.hpp"
#include "runtime/pools.hpp"
#include "runtime/result.hpp"

namespace quorvane::runtime {

// Runs `job` on the blocking pool and waits for its result. An exception
// inside the job fails the call with its text; a job the pool dropped fails
// too.
template <class T>
Result<T> run_blocking(std::function<Result<T>()> job) {
  auto [tx, rx] = make_oneshot<Result<T>>();
  auto sender = std::make_shared<OneShotSender<Result<T>>>(std::move(tx));
  blocking_pool()->spawn([sender, job = std::move(job)] {
    try {
      sender->send(job());
    } catch (const std::exception& e) {
      sender->send(fail(std::string("blocking task failed: ") + e.what()));
    } catch (...) {
      sender->send(fail("blocking task failed"));
    }
  });
  auto out = rx.recv();
  if (!out) return fail("blocking task was cancelled");
  return std::move(*out);
}

}  // namespace quorvane::runtime
