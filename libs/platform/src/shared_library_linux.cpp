#include <dlfcn.h>

#include "platform/shared_library.hpp"

namespace quorvane::platform {
namespace {

std::string loader_error(const std::string& fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : fallback;
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  // Local: the library's symbols must not stand in for same-named ones of
  // other libraries (or of the program, which may define forwarders).
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(loader_error(name + ": cannot be opened"));
  return SharedLibrary(handle);
}

Result<void*> SharedLibrary::find(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (address == nullptr) return fail(loader_error(std::string("undefined symbol: ") + symbol));
  return address;
}

}  // namespace quorvane::platform
