#pragma once
// Shared libraries opened while the program runs instead of at exec: every
// library in the program's needed list, and each of its own, is mapped and
// searched before main, so what the first screen does not use is opened
// where it is first needed.

#include <string>

#include "runtime/result.hpp"

namespace quorvane::platform {

class SharedLibrary {
 public:
  // Opens `name` (searched as the loader searches, all symbols bound now,
  // none made visible to other libraries). The error is the loader's text,
  // which names the file and the cause. Never closed: its code may still
  // run on other threads or as callbacks until the process ends.
  [[nodiscard]] static Result<SharedLibrary> open(const std::string& name);

  // Points `out` at the function called `symbol`; the error is the
  // loader's text and leaves `out` as it was.
  template <class F>
  [[nodiscard]] Result<void> bind(const char* symbol, F*& out) const {
    auto address = find(symbol);
    if (!address) return tl::unexpected(address.error());
    out = reinterpret_cast<F*>(*address);
    return {};
  }

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  [[nodiscard]] Result<void*> find(const char* symbol) const;

  void* handle_;
};

}  // namespace quorvane::platform
