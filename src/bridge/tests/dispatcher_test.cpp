/*
 * Drives the Dispatcher through a small table of handlers, each made to show one behaviour:
 * argument decoding, optional values, managed state, thrown exceptions, ordered calls. The fixture
 * wires a RecordingShell, a ManagedState holding a Counter and a task pool into one Dispatcher; a
 * test builds a Call with a reply bound to an id, invokes it, and reads what the shell stored
 * under that id. Async rows answer from a task, so those tests wait before they look, while the
 * sync test looks at once. The last two tests exercise Reply and camel_case without a dispatcher.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "recording_shell.hpp"
#include "runtime/guarded.hpp"

namespace quorvane::bridge {
namespace {

using testing::RecordingShell;

struct Counter {
  runtime::Guarded<int> value{0};
};

std::string pong() { return "pong"; }
// Success carries no value and is answered as null. The pane id "missing" makes the handler itself
// fail, which lets a test tell handler errors from argument errors.
Result<void> resize(std::string pane_id, std::uint16_t cols, std::uint16_t rows) {
  if (pane_id == "missing") return fail("Session not found: missing");
  (void)cols;
  (void)rows;
  return {};
}
std::string echo_optional(std::optional<std::string> cwd) { return cwd.value_or("<none>"); }
std::string no_call() { return "ran"; }
// 0xE9 opens a three-byte UTF-8 sequence, and the string ends right after it, so the result cannot
// be written as JSON text.
std::string latin1_name() { return "caf\xE9"; }
int bump(Managed<Counter> counter) {
  auto v = counter->value.lock();
  // A poisoned lock yields an error instead of a guard. Throwing its text hands it to the
  // dispatcher, which puts "internal error: " in front.
  if (!v) throw std::runtime_error(v.error().text);
  return ++**v;
}
int bump_then_throw(Managed<Counter> counter) {
  auto v = counter->value.lock();
  **v = 1000;
  // The guard v is still alive here, so it is released by unwinding with an exception in flight.
  // That is what poisons the lock for later callers.
  throw std::runtime_error("handler broke");
}
std::mutex order_m;
std::vector<int> order;
void ordered_write(std::string pane_id, int n) {
  (void)pane_id;
  // The delay is (n % 7) * 50 microseconds: call 6 sleeps 300 and call 7 not at all, so 7 would
  // overtake 6 if both ran at the same time.
  std::this_thread::sleep_for(std::chrono::microseconds(n % 7 * 50));  // give later calls a head start
  std::lock_guard lk(order_m);
  order.push_back(n);
}
// No test puts this type into the ManagedState, so a handler asking for it cannot be served.
struct Missing {};
void needs_missing(Managed<Missing>) {}

// The row name is what callers use and may differ from the function's: no_call is reached as
// "detect_shell". Parameter names are listed in signature order, managed ones included, because
// error texts quote them. in_order_of takes the JSON key "paneId", not the parameter name
// "pane_id".
const CommandRow kTable[] = {
    command<&pong>("ping", Mode::kSync, ""),
    command<&resize>("resize_session", Mode::kAsync, {"pane_id", "cols", "rows"}, ""),
    command<&echo_optional>("echo_optional", Mode::kAsync, {"cwd"}, ""),
    command<&no_call>("detect_shell", Mode::kNoCall, ""),
    command<&latin1_name>("latin1_name", Mode::kAsync, ""),
    command<&bump>("bump", Mode::kAsync, {"state"}, ""),
    command<&bump_then_throw>("bump_then_throw", Mode::kAsync, {"state"}, ""),
    command<&needs_missing>("needs_missing", Mode::kAsync, {"monitor"}, ""),
    command<&ordered_write>("ordered_write", Mode::kAsync, {"pane_id", "n"}, "").in_order_of("paneId"),
};

// Members are initialized in declaration order, so shell_ and state_ must stand before
// dispatcher_, whose initializer uses both. GoogleTest builds a new fixture for each test, so
// counts and a poisoned lock do not carry over from one to the next.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : shell_(std::make_shared<RecordingShell>()),
        state_(std::make_shared<ManagedState>()),
        dispatcher_(kTable, App(shell_, state_), std::make_shared<runtime::TaskPool>()) {
    // This runs after the dispatcher is built, and bump still finds the counter: state is looked
    // up when a call needs it, not when the table is taken in.
    state_->manage(counter_);
  }

  // Calls `name` with `args` and waits for its answer.
  RecordingShell::Answer call(const std::string& name, const char* args) {
    // A fresh id for each call keeps wait_answer from returning the answer of an earlier one.
    const int id = next_id_++;
    Call c{name, *json::parse(args), shell_->reply(name, id)};
    EXPECT_TRUE(dispatcher_.invoke(c)) << name;
    return shell_->wait_answer(id);
  }

  std::shared_ptr<RecordingShell> shell_;
  std::shared_ptr<ManagedState> state_;
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  Dispatcher dispatcher_;
  int next_id_ = 1;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Each entry misses "ping" in one way: case, a blank after or before, nothing at all, one letter
  // short, one letter too many.
  for (const char* name : {"Ping", "ping ", " ping", "", "pin", "pingg"}) {
    SCOPED_TRACE(name);
    Call c{name, json::Value::object(), shell_->reply(name, 99)};
    EXPECT_FALSE(dispatcher_.invoke(c));
    EXPECT_FALSE(c.reply.answered());  // left for the front end
    // An unknown name leaves the reply with the caller. Answering here does the front end's part;
    // a reply dropped unanswered would report its own error instead.
    c.reply.error(not_found_text(name));
  }
  EXPECT_EQ(not_found_text("Ping"), "command Ping not found");
}

TEST_F(DispatcherTest, SyncCommandAnswersBeforeInvokeReturnsWhateverItsArguments) {
  for (const char* args : {"{}", R"({"x":1,"y":[null]})", "[1,2]", "null"}) {
    SCOPED_TRACE(args);
    Call c{"ping", *json::parse(args), shell_->reply("ping", 1)};
    ASSERT_TRUE(dispatcher_.invoke(c));
    // There is no wait before this check: the answer has to be stored by the time invoke returns.
    // The answers are cleared at the end of each round because every round uses id 1.
    std::lock_guard lk(shell_->m_);
    ASSERT_EQ(shell_->answers[1].size(), 1u);
    EXPECT_EQ(shell_->answers[1][0].json, R"("pong")");
    shell_->answers.clear();
  }
}

// Decoding stops at the first parameter that fails, in signature order. With {"cols":-1} the
// missing paneId is reported and the bad cols is not mentioned. 65536 is one above the largest
// u16, 65535, and so counts as a wrong value, whereas 1.5 is a wrong type.
TEST_F(DispatcherTest, ArgumentsAreTakenInOrderAndTheFirstFailureIsReported) {
  struct Case {
    const char* args;
    Outcome outcome;
    const char* json;
  } cases[] = {
      {R"({"paneId":"p","cols":80,"rows":24})", Outcome::kOk, "null"},
      {R"({"cols":80,"rows":24})", Outcome::kError,
       R"("invalid args `paneId` for command `resize_session`: command resize_session missing required key paneId")"},
      // First missing and second wrong: the first is named.
      {R"({"cols":-1})", Outcome::kError,
       R"("invalid args `paneId` for command `resize_session`: command resize_session missing required key paneId")"},
      {R"({"paneId":5,"cols":-1,"rows":24})", Outcome::kError,
       R"("invalid args `paneId` for command `resize_session`: invalid type: integer `5`, expected a string")"},
      {R"({"paneId":"p","cols":65536,"rows":24})", Outcome::kError,
       R"("invalid args `cols` for command `resize_session`: invalid value: integer `65536`, expected u16")"},
      {R"({"paneId":"p","cols":80,"rows":1.5})", Outcome::kError,
       R"("invalid args `rows` for command `resize_session`: invalid type: floating point `1.5`, expected u16")"},
      // snake_case keys are not the camelCase ones.
      {R"({"pane_id":"p","cols":80,"rows":24})", Outcome::kError,
       R"("invalid args `paneId` for command `resize_session`: command resize_session missing required key paneId")"},
      // The handler's own error comes through unchanged.
      {R"({"paneId":"missing","cols":80,"rows":24})", Outcome::kError, R"("Session not found: missing")"},
  };
  // Expected texts include their quotes because an error string is itself sent as JSON.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto a = call("resize_session", c.args);
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.json, c.json);
  }
}

TEST_F(DispatcherTest, OptionalArgumentAbsentOrNullIsNone) {
  EXPECT_EQ(call("echo_optional", "{}").json, R"("<none>")");
  EXPECT_EQ(call("echo_optional", R"({"cwd":null})").json, R"("<none>")");
  EXPECT_EQ(call("echo_optional", R"({"cwd":"/tmp"})").json, R"("/tmp")");
}

TEST_F(DispatcherTest, RepeatedArgumentKeepsTheLastAndAnUnwritableValueIsTheError) {
  // With the key given twice, "/a" is discarded and the handler sees "/b".
  EXPECT_EQ(call("echo_optional", R"({"cwd":"/a","cwd":"/b"})").json, R"("/b")");
  auto a = call("latin1_name", "{}");
  EXPECT_EQ(a.outcome, Outcome::kError);
  EXPECT_EQ(a.json, R"("incomplete UTF-8 string; last byte: 0xE9")");
}

TEST_F(DispatcherTest, NoCallCommandIgnoresItsArguments) {
  EXPECT_EQ(call("detect_shell", R"({"anything":[1,2,3]})").json, R"("ran")");
}

TEST_F(DispatcherTest, ManagedStateReachesTheHandlerAndMissingStateIsNamed) {
  EXPECT_EQ(call("bump", "{}").json, "1");
  // A managed parameter is filled from the ManagedState, so an argument with the same key changes
  // nothing. The 2 also shows that both calls reached the same Counter.
  EXPECT_EQ(call("bump", R"({"state":"ignored"})").json, "2");
  auto a = call("needs_missing", "{}");
  EXPECT_EQ(a.outcome, Outcome::kError);
  EXPECT_EQ(a.json, R"("state not managed for parameter `monitor` of command `needs_missing`")");
}

// A handler that throws while holding a lock: the call is still answered,
// and the half-changed value is not handed to the next caller.
TEST_F(DispatcherTest, ThrowingHandlerIsAnsweredAndPoisonsItsLock) {
  auto a = call("bump_then_throw", "{}");
  EXPECT_EQ(a.outcome, Outcome::kError);
  EXPECT_EQ(a.json, R"("internal error: handler broke")");
  // Must follow the throwing call. Had the value left behind been handed on, this would answer
  // 1001 instead of an error.
  auto b = call("bump", "{}");
  EXPECT_EQ(b.outcome, Outcome::kError);
  EXPECT_EQ(b.json, R"("internal error: poisoned lock: another task failed inside")");
}

TEST_F(DispatcherTest, EveryOneOfManyConcurrentCallsIsAnsweredOnce) {
  constexpr int kCalls = 500;
  for (int i = 0; i < kCalls; ++i) {
    Call c{"echo_optional", *json::parse(R"({"cwd":"x"})"), shell_->reply("echo_optional", 1000 + i)};
    ASSERT_TRUE(dispatcher_.invoke(c));
  }
  ASSERT_TRUE(shell_->wait([&] {
    int done = 0;
    // Counts map entries, which works because replies create an entry as they store an answer and
    // nothing waits on these ids. Calling wait_answer for one of them would create an empty entry
    // and count it too early.
    for (auto& [id, list] : shell_->answers) done += id >= 1000 ? 1 : 0;
    return done == kCalls;
  }));
  std::lock_guard lk(shell_->m_);
  // By now each id from 1000 to 1499 has an entry; a second answer to a call would show up as a
  // list of two.
  for (auto& [id, list] : shell_->answers) EXPECT_EQ(list.size(), 1u) << id;
}

// Calls of an ordered row for one pane run one at a time in arrival order,
// although each runs as a task of its own.
TEST_F(DispatcherTest, OrderedRowKeepsTheOrderOfCallsPerKey) {
  constexpr int kCalls = 300;
  for (int i = 0; i < kCalls; ++i) {
    Call c{"ordered_write", *json::parse(R"({"paneId":"p","n":)" + std::to_string(i) + "}"),
           shell_->reply("ordered_write", 5000 + i)};
    ASSERT_TRUE(dispatcher_.invoke(c));
  }
  // Waiting for the last call is enough: calls with one key run one after another, so the other
  // 299 have already written their numbers by then.
  shell_->wait_answer(5000 + kCalls - 1);
  std::lock_guard lk(order_m);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kCalls));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(order[i], i);
}

// The first answer wins: after ok(1), both ok(2) and the late error are ignored, and the end of
// the scope adds nothing. The second Reply is destroyed unanswered and produces an error naming
// its command, so two entries are seen in total.
TEST(Reply, AnswersOnceAndAnswersItselfWhenDropped) {
  std::vector<std::string> seen;
  {
    Reply r("cmd", [&](Outcome, std::string json) { seen.push_back(json); });
    r.ok(json::Value(1));
    r.ok(json::Value(2));
    r.error("late");
  }
  { Reply dropped("lost_cmd", [&](Outcome, std::string json) { seen.push_back(json); }); }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "1");
  EXPECT_EQ(seen[1], R"("command lost_cmd ended without an answer")");
}

// Each underscore is dropped and the letter after it raised, as in repo_path to repoPath; a name
// without underscores stays as it is.
TEST(CamelCase, ParameterNamesToArgumentKeys) {
  EXPECT_EQ(camel_case("repo_path"), "repoPath");
  EXPECT_EQ(camel_case("on_event"), "onEvent");
  EXPECT_EQ(camel_case("state_param"), "stateParam");
  EXPECT_EQ(camel_case("path"), "path");
  EXPECT_EQ(camel_case("tool_arguments"), "toolArguments");
}

}  // namespace
}  // namespace quorvane::bridge
