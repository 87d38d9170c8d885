/*
 * Opens a window to a test in two ways: WebDriver sessions get the window's own view, and `test:`
 * commands are registered on the script bridge. The commands share one AutomationTarget, whose
 * callbacks reach the window, the tray and the file chooser. An answer is a single text, a letter
 * followed by JSON: "otrue" carries a result, and a leading `e` carries an error message. Closing
 * the window and reading the chooser's folder go through on_main, while the channel burst runs on
 * the task pool.
 */
#include "automation.hpp"

#include <string>
#include <vector>

#include "bridge/output_record.hpp"
#include "main_thread.hpp"
#include "shell/config.hpp"

namespace quorvane::shell {

// The view travels as signal user data, first to the session handler and from there to the view
// handler. No reference is taken, so it has to outlive both connections.
void allow_automation(WebKitWebContext* context, WebKitWebView* view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer v) {
                     auto* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, std::string(kProductName).c_str());
                     webkit_application_info_set_version(info, 0, 3, 0);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // Answers a session's request for a view with the existing one, so the test
                     // drives the real window.
                     g_signal_connect(
                         session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer w) -> WebKitWebView* {
                           return static_cast<WebKitWebView*>(w);
                         }),
                         v);
                   }),
                   view);
}

void add_test_commands(ScriptBridge& bridge, AutomationTarget target) {
  // Each command's lambda holds a share of this target, which keeps it alive for work still
  // queued.
  auto t = std::make_shared<AutomationTarget>(std::move(target));
  // The stand-in for the title bar's close button, which a test cannot click.
  bridge.add_test_command("test:close_window", [t](json::Value&, ScriptBridge::Answer answer) {
    // The answer below does not carry the outcome of the close; test:window_visible reports that
    // state.
    on_main([t] { t->close_window(); });
    answer("onull");
  });
  bridge.add_test_command("test:window_visible", [t](json::Value&, ScriptBridge::Answer answer) {
    answer(t->window_visible() ? "otrue" : "ofalse");
  });
  bridge.add_test_command("test:tray_shown", [t](json::Value&, ScriptBridge::Answer answer) {
    answer(t->tray_shown() ? "otrue" : "ofalse");
  });
  // What a test cannot see: the folder the open file chooser shows.
  bridge.add_test_command("test:chooser_folder", [t](json::Value&, ScriptBridge::Answer answer) {
    // Answers from inside the main-thread work, where the folder is read. No open chooser gives
    // null, an open one a string that may be empty.
    on_main([t, answer = std::move(answer)] {
      const auto folder = t->chooser_folder();
      answer(folder ? "o" + json::dump(*folder) : std::string("onull"));
    });
  });
  bridge.add_test_command("test:tray_menu", [t](json::Value& args, ScriptBridge::Answer answer) {
    t->tray_menu(args.value("id", std::string()));
    answer("onull");
  });
  // Sends `count` messages on channel `onEvent` from a pool thread: JSON
  // records {"n":i}, or with "output" set, Output records of `bytes` bytes.
  bridge.add_test_command(
      "test:channel_burst", [t](json::Value& args, ScriptBridge::Answer answer) {
        auto it = args.find("onEvent");
        if (it == args.end() || !it->is_object() || !it->contains("__channel"))
          return answer("e\"no channel\"");
        const auto id = (*it)["__channel"].get<std::uint32_t>();
        const auto count = args.value("count", 0u);
        const bool output = args.value("output", false);
        // The same bytes as a JSON list, for comparing against the raw-byte
        // frames.
        const bool plain_json = args.value("plain_json", false);
        const auto bytes = args.value("bytes", 0u);
        // The channel is opened here, while the capture is built; only the sending happens on the
        // pool.
        t->tasks->spawn([channel = t->open_channel(id), count, output, plain_json, bytes,
                         answer = std::move(answer)]() mutable {
          std::vector<std::uint8_t> data(bytes);
          // A repeatable pattern that wraps at 256: 1, 8, 15 and so on, with index 36 giving 253
          // and index 37 giving 4.
          for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
          for (unsigned i = 0; i < count; ++i) {
            std::string text;
            if (output && !plain_json) {
              (void)channel.send_output(data);
              continue;
            }
            if (output) {
              bridge::append_output_record(text, data);
            } else {
              text = "{\"n\":" + std::to_string(i) + "}";
            }
            if (auto r = channel.send(std::move(text)); !r) {
              std::string e = "e";
              json::append_string(e, r.error().text);
              return answer(std::move(e));
            }
          }
          answer("onull");
        });
      });
}

}  // namespace quorvane::shell
