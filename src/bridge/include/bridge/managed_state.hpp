#pragma once
// Values the application registers once, each under its own type, handed to
// the handlers that declare a Managed<T> parameter.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace quorvane::bridge {

class ManagedState {
 public:
  // Registers `value` under T. A second registration of T is discarded and
  // the first value kept; returns whether this one was taken.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lk(m_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The value registered under T, or null.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard lk(m_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex m_;
  std::unordered_map<std::type_index, std::any> values_;
};

// A handler parameter that receives the managed value of T.
template <class T>
class Managed {
 public:
  explicit Managed(std::shared_ptr<T> value) : value_(std::move(value)) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_.get(); }
  [[nodiscard]] const std::shared_ptr<T>& shared() const { return value_; }

 private:
  std::shared_ptr<T> value_;
};

}  // namespace quorvane::bridge
