#pragma once
// One command: a row of the command table and the code that runs it.
//
// A row is declared once from the handler itself:
//
//   command<&create_session>("create_session", Mode::kAsync,
//       {"app", "state", "workspace_id", "cols", "rows", "cwd", "command", "env_vars", "on_event"},
//       "doc text")
//
// The parameter names are the handler's, in its order; data arguments travel
// under their camelCase forms ("workspaceId"). What each parameter is comes
// from its C++ type:
//   - App: the application handle, never from the arguments;
//   - Managed<T>: the managed value of T, never from the arguments;
//   - TypedChannel<R>: the channel the interface passed as {"__channel": N};
//   - anything else: a data argument decoded with json::Codec; std::optional
//     arguments may be absent or null.
// Parameters are taken in order; the first that cannot be taken answers the
// call with an error and the handler does not run. The handler may return
// void, a value, Result<void> or Result<T>.
//
// The same row describes the command for the typed registry (argument names
// and data types, result kind) through `describe`, instantiated from the
// handler's signature. A command whose handler is not built yet is declared
// with its signature alone:
//
//   planned<Result<std::string>(std::string repo_path, std::string message)>(
//       "git_commit", Mode::kAsync, {"repo_path", "message"}, "doc text")
//
// It is described and its arguments are decoded like any other row, but a
// call whose arguments decode is answered "command NAME is not available
// yet"; putting the real handler in is replacing
// `planned<SIGNATURE>` by `command<&handler>`.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bridge/app.hpp"
#include "bridge/channel.hpp"
#include "bridge/managed_state.hpp"
#include "bridge/registry.hpp"
#include "bridge/reply.hpp"
#include "json/json.hpp"

namespace quorvane::bridge {

enum class Mode {
  kSync,    // answered on the delivering thread; must never wait
  kNoCall,  // a task that takes nothing from the call: its arguments are ignored
  kAsync,   // a task of the common path
};

inline constexpr std::size_t kMaxParams = 10;

struct CommandRow;

// Everything a handler's parameters are taken from.
struct Invocation {
  const CommandRow& row;
  json::Value args;  // always an object
  Reply reply;
  App app;
};

struct CommandRow {
  std::string_view name;
  Mode mode = Mode::kAsync;
  std::string_view doc;
  std::array<std::string_view, kMaxParams> params{};
  std::size_t param_count = 0;
  void (*run)(Invocation&) = nullptr;
  bool available = true;  // false while the handler is a planned signature
  // The row's registry descriptor; null for a handler whose types the
  // registry cannot describe (tests' private records).
  CommandDescriptor (*describe)(const CommandRow&, TypeCollection&) = nullptr;
  // The camelCase argument whose value orders calls: calls with the same
  // value run one at a time in the order they arrived (keystrokes of one
  // pane). Empty: calls run side by side.
  std::string_view ordered_by;

  // This row with its calls ordered by the argument `key`.
  [[nodiscard]] constexpr CommandRow in_order_of(std::string_view key) const {
    CommandRow row = *this;
    row.ordered_by = key;
    return row;
  }
};

// The row's descriptor, registering the named types it reaches. A row
// without a describe step has no arguments and result kind none.
CommandDescriptor describe_command(const CommandRow& row, TypeCollection& types);

// "command NAME is not available yet"
std::string unavailable_text(std::string_view command);

// "repo_path" -> "repoPath"
std::string camel_case(std::string_view snake);

// The refusal texts of the dispatcher.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string state_not_managed_text(std::string_view param, std::string_view command);

namespace detail {

template <class T>
struct ManagedType : std::false_type {};
template <class T>
struct ManagedType<Managed<T>> : std::true_type {
  using type = T;
};
template <class T>
struct ChannelType : std::false_type {};
template <class R>
struct ChannelType<TypedChannel<R>> : std::true_type {};

Result<std::uint32_t> channel_id(const json::Value& v);

// Takes one parameter of type P named `name`, or answers the call with why not.
template <class P>
std::optional<P> take(Invocation& inv, std::string_view name) {
  if constexpr (std::is_same_v<P, App>) {
    return inv.app;
  } else if constexpr (std::is_same_v<P, LateReply>) {
    return LateReply(&inv.reply);
  } else if constexpr (ManagedType<P>::value) {
    auto value = inv.app.state().template get<typename ManagedType<P>::type>();
    if (!value) {
      inv.reply.error(state_not_managed_text(name, inv.row.name));
      return std::nullopt;
    }
    return P(std::move(value));
  } else {
    const std::string key = camel_case(name);
    auto it = inv.args.find(key);
    if constexpr (ChannelType<P>::value) {
      if (it == inv.args.end()) {
        inv.reply.error(invalid_args_text(key, inv.row.name, missing_key_reason(inv.row.name, key)));
        return std::nullopt;
      }
      auto id = channel_id(*it);
      if (!id) {
        inv.reply.error(invalid_args_text(key, inv.row.name, id.error().text));
        return std::nullopt;
      }
      return P(inv.app.open_channel(*id));
    } else {
      if (it == inv.args.end()) {
        if constexpr (json::is_optional_v<P>) {
          return P{};
        } else {
          inv.reply.error(invalid_args_text(key, inv.row.name, missing_key_reason(inv.row.name, key)));
          return std::nullopt;
        }
      }
      auto decoded = json::decode<P>(*it);
      if (!decoded) {
        inv.reply.error(invalid_args_text(key, inv.row.name, decoded.error().text));
        return std::nullopt;
      }
      return std::move(*decoded);
    }
  }
}

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using value_type = T;
};

template <class R>
void answer(Reply& reply, R&& outcome) {
  using T = std::decay_t<R>;
  if constexpr (IsResult<T>::value) {
    if (!outcome) {
      reply.error(outcome.error().text);
    } else if constexpr (std::is_void_v<typename IsResult<T>::value_type>) {
      reply.ok(nullptr);
    } else {
      reply.ok(json::encode(*outcome));
    }
  } else {
    reply.ok(json::encode(outcome));
  }
}

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using result = R;
  using params = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <auto Fn, std::size_t... I>
void run(Invocation& inv, std::index_sequence<I...>) {
  using Params = typename Signature<decltype(Fn)>::params;
  std::tuple<std::optional<std::tuple_element_t<I, Params>>...> taken;
  // Left to right, stopping at the first parameter that cannot be taken.
  const bool all = ((std::get<I>(taken) = take<std::tuple_element_t<I, Params>>(inv, inv.row.params[I]),
                     std::get<I>(taken).has_value()) &&
                    ...);
  if (!all) return;
  using R = typename Signature<decltype(Fn)>::result;
  if constexpr (std::is_void_v<R>) {
    Fn(std::move(*std::get<I>(taken))...);
    inv.reply.ok(nullptr);
  } else {
    answer(inv.reply, Fn(std::move(*std::get<I>(taken))...));
  }
}

template <auto Fn>
void run_handler(Invocation& inv) {
  run<Fn>(inv, std::make_index_sequence<Signature<decltype(Fn)>::arity>{});
}

template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};

void answer_unavailable(Invocation& inv);

// A planned row takes its data and channel arguments as the handler will,
// so a call is refused for the same reasons it will be later; the supplied
// parameters are not looked up, their state may not exist yet.
template <class Sig, std::size_t... I>
void run_planned(Invocation& inv, std::index_sequence<I...>) {
  using Params = typename Signature<Sig>::params;
  [[maybe_unused]] auto take_one = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
    using P = std::tuple_element_t<K, Params>;
    if constexpr (std::is_same_v<P, App> || std::is_same_v<P, LateReply> || ManagedType<P>::value) return true;
    else return take<P>(inv, inv.row.params[K]).has_value();
  };
  if ((take_one(std::integral_constant<std::size_t, I>{}) && ...)) answer_unavailable(inv);
}

template <class Sig>
void run_planned_handler(Invocation& inv) {
  run_planned<Sig>(inv, std::make_index_sequence<Signature<Sig>::arity>{});
}

template <class Sig>
CommandDescriptor describe_row(const CommandRow& row, TypeCollection& types) {
  return describe_command<Sig>(row.mode != Mode::kSync, row.name, types,
                               std::span<const std::string_view>(row.params.data(), row.param_count), row.doc,
                               std::nullopt, std::is_void_v<typename Signature<Sig>::result>);
}

template <class Sig>
constexpr auto describe_step() -> CommandDescriptor (*)(const CommandRow&, TypeCollection&) {
  if constexpr (describable<Sig>()) return &describe_row<Sig>;
  else return nullptr;
}

}  // namespace detail

// A row for handler `Fn` with parameter names `params` in its order.
template <auto Fn, std::size_t N = 0>
constexpr CommandRow command(std::string_view name, Mode mode, const std::string_view (&params)[N],
                             std::string_view doc) {
  static_assert(N == detail::Signature<decltype(Fn)>::arity, "one name per handler parameter");
  static_assert(N <= kMaxParams);
  CommandRow row{name, mode, doc, {}, N, &detail::run_handler<Fn>, true,
                 detail::describe_step<std::remove_pointer_t<decltype(Fn)>>(), {}};
  for (std::size_t i = 0; i < N; ++i) row.params[i] = params[i];
  return row;
}

// A row for a handler without parameters.
template <auto Fn>
constexpr CommandRow command(std::string_view name, Mode mode, std::string_view doc) {
  static_assert(detail::Signature<decltype(Fn)>::arity == 0, "name the handler's parameters");
  return CommandRow{name, mode, doc, {}, 0, &detail::run_handler<Fn>, true,
                    detail::describe_step<std::remove_pointer_t<decltype(Fn)>>(), {}};
}

// A row for a command whose handler is not built yet: `Sig` is the handler's
// function type. Its arguments are decoded; then it answers "command NAME
// is not available yet".
template <class Sig, std::size_t N = 0>
constexpr CommandRow planned(std::string_view name, Mode mode, const std::string_view (&params)[N],
                             std::string_view doc) {
  static_assert(std::is_function_v<Sig>, "give the handler's function type");
  static_assert(N == detail::Signature<Sig>::arity, "one name per handler parameter");
  static_assert(N <= kMaxParams);
  static_assert(describable<Sig>(), "a catalogue signature must be describable");
  CommandRow row{name, mode, doc, {}, N, &detail::run_planned_handler<Sig>, false, &detail::describe_row<Sig>, {}};
  for (std::size_t i = 0; i < N; ++i) row.params[i] = params[i];
  return row;
}

template <class Sig>
constexpr CommandRow planned(std::string_view name, Mode mode, std::string_view doc) {
  static_assert(std::is_function_v<Sig>, "give the handler's function type");
  static_assert(detail::Signature<Sig>::arity == 0, "name the handler's parameters");
  static_assert(describable<Sig>(), "a catalogue signature must be describable");
  return CommandRow{name, mode, doc, {}, 0, &detail::run_planned_handler<Sig>, false, &detail::describe_row<Sig>, {}};
}

}  // namespace quorvane::bridge
