// The settings commands as the interface calls them through the host.

#include <gtest/gtest.h>

#include "host_process.hpp"

namespace quorvane {
namespace {

using testing::HostProcess;

// Request lines go to a running host one at a time, and each answer must match the expected text
// to the byte. An Exchange pairs the two, and run walks a list of them in order against one host.
// The settings live in that host between exchanges, so a later read shows what the earlier writes
// left and an exchange moved or dropped changes the answers after it. The font list differs by
// machine, so that request bypasses run and has only its opening checked.
struct Exchange {
  const char* request;
  // A std::string, unlike the request, because some answers are joined at run time from the
  // settings row.
  std::string answer;
};

// Reads exactly one line per request before sending the next, so an extra line from the host would
// shift every later comparison by one. A mismatch does not stop the list, and the trace names the
// request it belongs to.
void run(HostProcess& host, const std::vector<Exchange>& exchanges) {
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.request);
    host.send_line(e.request);
    EXPECT_EQ(host.read_line(), e.answer);
  }
}

TEST(HostSettings, RowUpdatesAndTerminalAiChecks) {
  // The row of a host nobody has configured yet, in the order its keys are written. Flags are the
  // numbers 0 and 1, not booleans, and a setting without a default is null.
  const std::string fresh =
      R"({"id":1,"last_active_workspace_id":null,"terminal_presets":null,"terminal_presets_initialized":null,)"
      R"("confirm_on_quit":null,"terminal_link_behavior":null,"terminal_persistence":1,"terminal_font_family":null,)"
      R"("terminal_font_size":null,"show_resource_monitor":null,"theme":"dark","file_open_mode":"new-tab",)"
      R"("git_branch_prefix":"","terminal_scrollback_lines":5000,"notification_sounds_muted":0,)"
      R"("notification_volume":100,"sidebar_side":"left","sidebar_collapsed_projects":0,"sidebar_collapsed_git":0,)"
      R"("sidebar_collapsed_filetree":0,"command_history_enabled":1,"terminal_ai_enabled":0,)"
      R"("terminal_ai_auto_trigger":1,"terminal_ai_provider":"anthropic","terminal_ai_model":"claude-haiku-4-5-20251001",)"
      R"("terminal_ai_base_url":null,"terminal_ai_privacy_acknowledged":0,"terminal_completer_enabled":1,)"
      R"("terminal_completer_llm_source":0,"anonymous_id":null,"telemetry_enabled":null})";
  std::string changed = fresh;
  // The searched text must be present: find would otherwise give npos, and std::string::replace
  // throws on that. Passing key and value together keeps a bare null or 0 from matching an earlier
  // setting.
  auto replace = [&](const std::string& from, const std::string& to) {
    changed.replace(changed.find(from), from.size(), to);
  };
  replace(R"("theme":"dark")", R"("theme":"light")");
  // The value is sent as the text "14" and comes back as the number 14.
  replace(R"("terminal_font_size":null)", R"("terminal_font_size":14)");
  replace(R"("terminal_ai_enabled":0)", R"("terminal_ai_enabled":1)");
  // Clearing the address with null leaves an empty text in the row, not null, although an empty
  // text sent by the interface is refused.
  replace(R"("terminal_ai_base_url":null)", R"("terminal_ai_base_url":"")");

  HostProcess host;
  run(host,
      {
          {R"({"id":1,"cmd":"get_all_settings"})", R"({"id":1,"ok":)" + fresh + "}"},
          {R"({"id":2,"cmd":"update_setting","args":{"key":"theme","value":"light"}})",
           R"({"id":2,"ok":null})"},
          {R"({"id":3,"cmd":"update_setting","args":{"key":"terminal_font_size","value":"abc"}})",
           R"({"id":3,"err":"SQLite error: Invalid parameter name: Invalid integer value for setting key: terminal_font_size"})"},
          {R"({"id":4,"cmd":"update_setting","args":{"key":"terminal_font_size","value":"14"}})",
           R"({"id":4,"ok":null})"},
          {R"({"id":5,"cmd":"update_setting","args":{"key":"Theme","value":"x"}})",
           R"({"id":5,"err":"SQLite error: Invalid parameter name: Unknown setting key: Theme"})"},
          {R"({"id":6,"cmd":"set_terminal_ai_enabled","args":{"enabled":true}})",
           R"({"id":6,"ok":null})"},
          {R"({"id":7,"cmd":"set_terminal_ai_base_url","args":{"baseUrl":"example.com"}})",
           R"({"id":7,"err":"Invalid base URL: relative URL without a base"})"},
          {R"({"id":8,"cmd":"set_terminal_ai_base_url","args":{"baseUrl":""}})",
           "{\"id\":8,\"err\":\"Base URL must be 1\u20132048 characters; pass null to clear\"}"},
          {R"({"id":9,"cmd":"set_terminal_ai_base_url","args":{"baseUrl":null}})",
           R"({"id":9,"ok":null})"},
          {R"({"id":10,"cmd":"set_terminal_ai_provider","args":{"provider":"Codex"}})",
           R"({"id":10,"err":"Invalid provider: Codex"})"},
          {R"({"id":11,"cmd":"get_all_settings"})", R"({"id":11,"ok":)" + changed + "}"},
      });
}

TEST(HostSettings, PresetsBindingsProjectsAndEditorState) {
  // USER is set for the host so that the get_username answer does not depend on who runs the test.
  HostProcess host(std::map<std::string, std::string>{{"USER", "quorvane-tester"}});
  run(host,
      {
          {R"({"id":1,"cmd":"get_terminal_presets"})", R"({"id":1,"ok":[]})"},
          {R"({"id":2,"cmd":"save_terminal_presets","args":{"presets":[["p1","Dev",null,"npm start","/srv",{"PORT":"3000"},null,true],)"
           R"({"id":"p2","name":"Shell","command":"bash","cwd":"/","env":{},"auto_apply":false}]}})",
           R"({"id":2,"ok":null})"},
          {R"({"id":3,"cmd":"get_terminal_presets"})",
           R"({"id":3,"ok":[{"id":"p1","name":"Dev","description":null,"command":"npm start","cwd":"/srv","env":{"PORT":"3000"},"icon":null,"auto_apply":true},)"
           R"({"id":"p2","name":"Shell","description":null,"command":"bash","cwd":"/","env":{},"icon":null,"auto_apply":false}]})"},
          {R"({"id":4,"cmd":"set_keybinding","args":{"actionId":"git.commit","binding":"Ctrl+K"}})",
           R"({"id":4,"ok":null})"},
          {R"({"id":5,"cmd":"set_keybinding","args":{"actionId":"bad id","binding":"x"}})",
           R"({"id":5,"err":"SQLite error: Invalid parameter name: Invalid action_id: bad id"})"},
          {R"({"id":6,"cmd":"get_keybindings"})",
           R"({"id":6,"ok":[{"action_id":"git.commit","binding":"Ctrl+K"}]})"},
          {R"({"id":7,"cmd":"set_project_setting","args":{"projectId":"p1","key":"terminal_font_size","value":"14"}})",
           R"({"id":7,"ok":null})"},
          {R"({"id":8,"cmd":"get_project_settings","args":{"projectId":"p1"}})",
           R"({"id":8,"ok":[{"key":"terminal_font_size","value":"14"}]})"},
          {R"({"id":9,"cmd":"load_editor_state"})",
           R"({"id":9,"ok":{"open_files":[],"active_file":null,"cursor_positions":{},"pinned_files":[],"unsaved_buffers":null}})"},
          {R"({"id":10,"cmd":"save_editor_state","args":{"payload":{"open_files":["/a"],"cursor_positions":{"/a":[3,7]},"pinned_files":["/a"]}}})",
           R"({"id":10,"ok":null})"},
          {R"({"id":11,"cmd":"load_editor_state"})",
           R"({"id":11,"ok":{"open_files":["/a"],"active_file":null,"cursor_positions":{"/a":{"line":3,"ch":7}},"pinned_files":["/a"],"unsaved_buffers":null}})"},
          // An unsaved text kept in the data folder, read back, then dropped.
          {R"({"id":21,"cmd":"save_editor_state","args":{"payload":{"open_files":["/a"],"cursor_positions":{},"pinned_files":[],"unsaved_buffers":[{"path":"/a","content":"x;touch P","original_content":"a"}]}}})",
           R"({"id":21,"ok":null})"},
          {R"({"id":22,"cmd":"load_editor_state"})",
           R"({"id":22,"ok":{"open_files":["/a"],"active_file":null,"cursor_positions":{},"pinned_files":[],"unsaved_buffers":[{"path":"/a","content":"x;touch P","original_content":"a"}]}})"},
          {R"({"id":23,"cmd":"save_editor_state","args":{"payload":{"open_files":["/a"],"cursor_positions":{"/a":[3,7]},"pinned_files":["/a"],"unsaved_buffers":[]}}})",
           R"({"id":23,"ok":null})"},
          {R"({"id":12,"cmd":"get_username"})", R"({"id":12,"ok":"quorvane-tester"})"},
          // get_local_server_port answers the loopback server's port: auth_host_test.cpp.
      });
  host.send_line(R"({"id":14,"cmd":"list_system_fonts"})");
  // Listing the fonts gets a limit of its own, 60 seconds, instead of the default wait used by
  // run.
  const auto fonts = host.read_line(std::chrono::seconds(60));
  ASSERT_TRUE(fonts);
  // Starting rfind at 0 lets it match only at the very beginning, so this is a prefix test. An
  // empty font list passes too.
  EXPECT_EQ(fonts->rfind(R"({"id":14,"ok":[)", 0), 0u) << *fonts;
}

// A key given twice: the last one counts in the arguments, while the stored
// texts read straight from the database refuse the record.
TEST(HostSettings, RepeatedKeysInArgumentsAndInStoredTexts) {
  // Both variables are set to different names, and the last exchange shows that USERNAME wins over
  // USER.
  HostProcess host(std::map<std::string, std::string>{{"USERNAME", "Ann Example"}, {"USER", "ann"}});
  run(host,
      {
          {R"({"id":1,"cmd":"save_terminal_presets","args":{"presets":[{"id":"x","id":"p1","name":"Dev","command":"c","cwd":"/","env":{},"auto_apply":false}]}})",
           R"({"id":1,"ok":null})"},
          {R"({"id":2,"cmd":"get_terminal_presets"})",
           R"({"id":2,"ok":[{"id":"p1","name":"Dev","description":null,"command":"c","cwd":"/","env":{},"icon":null,"auto_apply":false}]})"},
          {R"({"id":3,"cmd":"update_setting","args":{"key":"terminal_presets","value":"[{\"id\":\"a\",\"name\":\"n\",\"description\":null,\"description\":\"x\",\"command\":\"c\",\"cwd\":\"/\",\"env\":{},\"auto_apply\":true}]"}})",
           R"({"id":3,"ok":null})"},
          {R"({"id":4,"cmd":"get_terminal_presets"})", R"({"id":4,"ok":[]})"},
          {R"({"id":5,"cmd":"save_editor_state","args":{"payload":{"open_files":["/a"],"cursor_positions":{"/a":{"line":1,"ch":2,"line":3}},"pinned_files":[]}}})",
           R"({"id":5,"ok":null})"},
          {R"({"id":6,"cmd":"load_editor_state"})",
           R"({"id":6,"ok":{"open_files":["/a"],"active_file":null,"cursor_positions":{"/a":{"line":3,"ch":2}},"pinned_files":[],"unsaved_buffers":null}})"},
          {R"({"id":7,"cmd":"get_username"})", R"({"id":7,"ok":"Ann Example"})"},
      });
}

}  // namespace
}  // namespace quorvane
