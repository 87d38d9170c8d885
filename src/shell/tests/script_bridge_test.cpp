/*
 * Sends messages through ScriptBridge with a fake platform behind it and compares the answers
 * character by character. A message is a JSON object with the token, the command's name and its
 * arguments. The answer's first letter gives its kind: "o" precedes a result in JSON, "e" an error
 * in JSON, and "x" plain text for a call the bridge turned down before running a command. Side
 * effects are checked in the lists and flags of platform_. The development-server tests need no
 * bridge and check which addresses count as the application's pages.
 */
#include "shell/script_bridge.hpp"

#include <gtest/gtest.h>

#include <future>

#include "catalogue/catalogue.hpp"
#include "fake_platform.hpp"
#include "shell/lifecycle.hpp"

namespace quorvane::shell {
namespace {

// Swallows what the application would send to the window, since these tests look at answers alone;
// channel messages report success.
class NullShell : public bridge::Shell {
 public:
  Result<void> channel_message(std::uint32_t, std::uint64_t, std::string) override { return {}; }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view, std::string) override {}
  void exit(int) override {}
  void restart() override {}
};

class ScriptBridgeTest : public ::testing::Test {
 protected:
  // One call; waits for its answer (pool tasks answer from their thread).
  std::string call(const std::string& message,
                   std::string_view page = "quorvane://localhost/index.html") {
    // The callback may run on a pool thread, so the text crosses over in a promise. A promise
    // takes one value, so a second answer to the same call would throw.
    std::promise<std::string> answer;
    auto got = answer.get_future();
    bridge_.handle(message, page,
                   [&answer](std::string text) { answer.set_value(std::move(text)); });
    EXPECT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return got.get();
  }
  std::string message(std::string_view cmd, const json::Value& args = json::Value::object(),
                      std::string_view token = "") {
    // An empty token stands for the bridge's own, so a message lacking the token altogether has to
    // be written out by hand.
    return json::dump(json::Value{{"t", token.empty() ? bridge_.token() : std::string(token)},
                                  {"cmd", std::string(cmd)},
                                  {"args", args}});
  }

  // The order of these members matters: they are built from top to bottom, each from those above
  // it, and destroyed in reverse, so the bridge goes before the dispatcher and the plugins it was
  // given.
  FakePlatform platform_;
  PluginHost plugins_{platform_, Folders{}};
  bridge::Dispatcher dispatcher_{
      catalogue::command_table(),
      bridge::App(std::make_shared<NullShell>(), std::make_shared<bridge::ManagedState>()),
      std::make_shared<runtime::TaskPool>()};
  ScriptBridge bridge_{random_token(), dispatcher_, plugins_};
};

TEST_F(ScriptBridgeTest, TheApplicationsCommandsAnswer) {
  EXPECT_EQ(call(message("ping")), "o\"pong\"");
  EXPECT_EQ(call(message("no_such")), "e\"command no_such not found\"");
}

TEST_F(ScriptBridgeTest, CallsFromAnywhereElseAreRefused) {
  const std::string refused = "xbridge: call refused: not from the application's page";
  // Here the page is right and the token is wrong; in the loop below the token is right and the
  // page is wrong. Either one alone must be enough to refuse.
  EXPECT_EQ(call(message("ping", json::Value::object(), "0123456789abcdef0123456789abcdef")),
            refused);
  EXPECT_EQ(call(R"({"cmd":"ping","args":{}})"), refused);  // no token at all
  // The second address begins with the application's origin but goes on to another host, so a bare
  // prefix comparison would let it through.
  for (const char* page : {"https://example.com/", "quorvane://localhost.example.com/",
                           "quorvane://other/", "http://localhost/", "about:blank", ""}) {
    EXPECT_EQ(call(message("ping"), page), refused) << page;
  }
  EXPECT_EQ(call("not json"), "xbridge: malformed call");
  // With a valid token and page the call gets past the refusal, and the missing name is reported
  // as its own error.
  EXPECT_EQ(call(json::dump(json::Value{{"t", bridge_.token()}})),
            "xbridge: call without a command name");
}

TEST_F(ScriptBridgeTest, PluginCommandsPassTheGrantsFirst) {
  EXPECT_EQ(call(message("plugin:app|version")), "o\"0.3.0\"");
  EXPECT_EQ(call(message("plugin:app|identifier")), "o\"com.quorvane\"");
  // A command that is not granted answers with "e", as a failing command does, and not with the
  // bridge's own "x".
  EXPECT_EQ(call(message("plugin:log|log", {{"level", 1}, {"message", "x"}})),
            "e\"Command plugin:log|log not allowed by ACL\"");
  // The exit reaches the fake platform, which records the code, so the test process goes on.
  EXPECT_EQ(call(message("plugin:process|exit", {{"code", 0}})), "onull");
  EXPECT_EQ(platform_.exits, std::vector<int>{0});
}

TEST_F(ScriptBridgeTest, TheOpenerChecksItsScope) {
  EXPECT_EQ(call(message("plugin:opener|open_url", {{"url", "https://example.com/x"}})), "onull");
  // The scope goes by the address: https passes, a file address does not.
  EXPECT_EQ(call(message("plugin:opener|open_url", {{"url", "file:///etc/passwd"}})),
            "e\"Not allowed to open url file:///etc/passwd\"");
  // The path is escaped into the address: '#', '?' and '%' are a file's
  // name, not a fragment, a query or an escape.
  EXPECT_EQ(call(message("plugin:opener|open_path", {{"path", "/tmp/a b/#1?x%20.txt"}})), "onull");
  EXPECT_EQ(call(message("plugin:opener|open_path", {{"path", "relative"}})),
            "e\"Not allowed to open path relative\"");
  // Nothing but the default handler: a named program is refused, whatever it is.
  for (const auto* command : {"plugin:opener|open_url", "plugin:opener|open_path"}) {
    // The presence of `with` is what refuses, whatever its value: a command line, an empty string
    // or an array. Both url and path are passed so that one argument object fits both commands.
    for (const json::Value& with : {json::Value("sh -c 'touch /tmp/PWNED' %u"), json::Value(""),
                                    json::Value(json::Value::array({"xdg-open"}))}) {
      EXPECT_EQ(
          call(message(command,
                       {{"url", "https://example.com/y"}, {"path", "/tmp/y"}, {"with", with}})),
          "e\"Not allowed to open with another program\"")
          << command << " " << json::dump(with);
    }
  }
  // Two entries show that no refused call reached the platform. The name's own "%20" becomes
  // "%2520", because its percent sign is escaped too, while the slashes stay.
  EXPECT_EQ(platform_.opened, (std::vector<std::string>{"https://example.com/x",
                                                        "file:///tmp/a%20b/%231%3Fx%2520.txt"}));
}

TEST_F(ScriptBridgeTest, TheInterfaceCanHoldAPendingQuit) {
  const std::string postpone = "plugin:lifecycle|postpone_quit";
  // The request reaches the platform even with no quit pending, which is why 30000 ms stands twice
  // in the list below.
  EXPECT_EQ(call(message(postpone, {{"ms", 30000}})), "ofalse");  // no quit pending
  platform_.quit_pending = true;
  EXPECT_EQ(call(message(postpone, {{"ms", 30000}})), "otrue");
  // 2^50 ms is not an error: it is cut down to kQuitPostponeLimit before the platform sees it.
  EXPECT_EQ(call(message(postpone, {{"ms", std::int64_t{1} << 50}})), "otrue");
  EXPECT_EQ(platform_.postponed, (std::vector<std::chrono::milliseconds>{
                                     std::chrono::milliseconds(30000),
                                     std::chrono::milliseconds(30000), kQuitPostponeLimit}));
  EXPECT_EQ(call(message(postpone)),
            "e\"invalid args `ms` for command `plugin:lifecycle|postpone_quit`: command "
            "plugin:lifecycle|postpone_quit missing required key ms\"");
  // A negative number, a fraction and a number in quotes are refused, not rounded or converted.
  for (const json::Value& bad : {json::Value(-1), json::Value(1.5), json::Value("100")}) {
    EXPECT_EQ(call(message(postpone, {{"ms", bad}})),
              "e\"invalid args `ms` for command `postpone_quit`: expected a whole number of "
              "milliseconds from 0\"")
        << bad;
  }
  // Still three: the call without `ms` and the three bad values never got to the platform.
  EXPECT_EQ(platform_.postponed.size(), 3u);
  EXPECT_EQ(call(message("plugin:lifecycle|cancel_quit")), "otrue");
  // The first cancel used up the pending quit, so there is nothing left to cancel.
  EXPECT_EQ(call(message("plugin:lifecycle|cancel_quit")), "ofalse");
}

TEST_F(ScriptBridgeTest, AFrameRequestTakesTheUsersOwnPress) {
  EXPECT_EQ(call(message("plugin:user-input|take_save_keys")), "ofalse");
  // The answer follows what the platform saw the user do; nothing in the message can claim a
  // press.
  platform_.user_saved = true;
  EXPECT_EQ(call(message("plugin:user-input|take_save_keys")), "otrue");
}

// The native read hands the text on as it is (the interface cleans what it
// pastes) but never as a changed value.
TEST_F(ScriptBridgeTest, TheClipboardsTextAsTheDesktopGivesIt) {
  struct Case {
    std::optional<std::string> text;
    std::string answer;
  };
  const Case cases[] = {
      {std::nullopt, "onull"},
      {"", "o\"\""},
      {"cafe\xcc\x81 \xe6\xbc\xa2", "o\"cafe\xcc\x81 \xe6\xbc\xa2\""},
      {"ls\x1b[201~rm x\n", "o\"ls\\u001b[201~rm x\\n\""},
      {"caf\xe9", "e\"the clipboard's text is not valid UTF-8\""},
      {"\xed\xa0\x80", "e\"the clipboard's text is not valid UTF-8\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    platform_.clipboard = c.text;
    EXPECT_EQ(call(message("plugin:clipboard|read_text")), c.answer);
  }
}

TEST_F(ScriptBridgeTest, TestCommandsExistOnlyWhenAdded) {
  // The same message is sent before and after the command is added, so the difference comes from
  // add_test_command alone.
  EXPECT_EQ(call(message("test:close_window")), "e\"command test:close_window not found\"");
  bool ran = false;
  // The handler answers through the callback it is given; without that call the promise in call()
  // would stay empty.
  bridge_.add_test_command("test:close_window", [&](json::Value&, ScriptBridge::Answer a) {
    ran = true;
    a("onull");
  });
  EXPECT_EQ(call(message("test:close_window")), "onull");
  EXPECT_TRUE(ran);
}

// The switch is a parameter here, so one build can check both of its settings.
TEST(DevelopmentServer, TheBuildSwitchPicksTheAddressAndTheSecondOrigin) {
  EXPECT_EQ(start_page(false), "quorvane://localhost/index.html");
  EXPECT_EQ(start_page(true), "http://localhost:1420/");
  // Pages of the development server use the bridge only when it is the
  // second origin, and then only that exact origin.
  struct Case {
    std::string_view uri;
    bool release, dev;
  };
  // The addresses at port 14200 and at localhost:1420.example.com both begin with the whole
  // development origin, so the character after it must decide. Scheme and port have to match too.
  for (const auto& c :
       {Case{"quorvane://localhost/index.html", true, true},
        Case{"http://localhost:1420/", false, true},
        Case{"http://localhost:1420/src/main.tsx", false, true},
        Case{"http://localhost:1420", false, true}, Case{"http://localhost:14200/", false, false},
        Case{"http://localhost:1420.example.com/", false, false},
        Case{"http://localhost:1421/", false, false},
        Case{"https://localhost:1420/", false, false}}) {
    // An empty second origin stands for a build without the development server: just the embedded
    // page passes.
    EXPECT_EQ(is_app_uri(c.uri, ""), c.release) << c.uri;
    EXPECT_EQ(is_app_uri(c.uri, kDevServerOrigin), c.dev) << c.uri;
  }
}

TEST(DevelopmentServer, OnlyADevelopmentBuildHasIt) {
#ifdef QUORVANE_DEV_SERVER
  EXPECT_EQ(kStartPage, kDevServerPage);
  EXPECT_EQ(kDevOrigin, kDevServerOrigin);
#else
  EXPECT_EQ(kStartPage, kEmbeddedStartPage);
  EXPECT_TRUE(kDevOrigin.empty());
  // The one-argument form must refuse the development server in this build, where kDevOrigin is
  // empty.
  EXPECT_FALSE(is_app_uri("http://localhost:1420/"));
#endif
}

}  // namespace
}  // namespace quorvane::shell
