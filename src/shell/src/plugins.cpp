/*
 * Answers the page's "plugin:" commands by matching the full command name and passing the work to
 * platform_ or to the helpers above the class's method. Arguments are checked first, then the
 * scopes where a command uses them, and then the action runs. Most branches reply before they
 * return, while the dialogs and the clipboard read take the reply with them and answer through it
 * later. Reading a text file has its own path, which resolves the name before testing it against
 * the scopes.
 */
#include "shell/plugins.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>

#include "shell/config.hpp"
#include "shell/lifecycle.hpp"
#include "shell/user_input.hpp"

namespace quorvane::shell {
namespace fs = std::filesystem;
namespace {

// A missing key and a value that is not a string look the same to the caller, so both end in the
// same "missing required key" error.
std::optional<std::string> text_arg(const json::Value& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string missing(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: command " + std::string(command) + " missing required key " + std::string(key);
}

// Takes the number of following bytes from the lead byte and checks that each of them starts with
// the bits 10. For C3 A9, C3 gives n = 1, A9 passes, and i moves on by 2.
bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    if (c < 0x80)
      n = 0;
    else if ((c >> 5) == 0x6)
      n = 1;
    else if ((c >> 4) == 0xe)
      n = 2;
    else if ((c >> 3) == 0x1e)
      n = 3;
    else
      return false;
    // A sequence cut off at the end is refused here, before s[i + k] could read past the text. The
    // subtraction cannot wrap, because i is below s.size().
    if (n > s.size() - i - 1) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

// Reads a file for the page if its real location is within the scopes. The order matters: errors
// that tell something about the file come only after the scope test has passed.
Result<std::string> read_text_file_in_scope(const std::string& path, const Scopes& scopes,
                                            const Folders& folders) {
  auto forbidden = [&] { return fail("forbidden path: " + path); };
  if (path.empty() || path.front() != '/') return forbidden();
  std::error_code ec;
  // Resolves symbolic links and ".." so that the scope test sees the real target and not the name
  // the caller gave. The file is later read through this same resolved path.
  const fs::path resolved = fs::canonical(path, ec);
  // A path that does not resolve is refused like one outside the scope, so
  // the answer does not tell which files exist elsewhere.
  if (ec) return forbidden();
  // The resource folder is resolved too, because the path compared with it is already canonical; a
  // link in the folder's own name would otherwise stop the two from matching.
  ScopeFolders sf{folders.resource.empty() ? std::string()
                                           : fs::weakly_canonical(folders.resource, ec).string()};
  if (!scope_allows(scopes, ScopeValue::Kind::kPath, resolved.string(), sf)) return forbidden();
  // Keeps directories, pipes and devices away from the read; opening a pipe, for instance, could
  // block.
  if (!fs::is_regular_file(resolved, ec)) return fail("failed to read " + path + ": not a file");
  auto read = read_whole_file(resolved);
  if (!read) return fail("failed to open file at path: " + path);
  std::string text = std::move(*read);
  if (!valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// Goes through the commands in turn and returns from the first branch that matches. A new branch
// must use the reply exactly once on each way out, or hand it on.
void PluginHost::call(std::string_view command, const json::Value& args, const Scopes& scopes,
                      bridge::Reply reply) {
  // Turns a result into an empty success or its error text. It holds reply by reference, so it
  // suits calls that finish before this method returns, not callbacks kept for later.
  auto done = [&](Result<void> r) {
    if (r)
      reply.ok(nullptr);
    else
      reply.error(r.error().text);
  };
  const std::string name(command);
  if (name == "plugin:app|version") return reply.ok(std::string(kVersion));
  if (name == "plugin:app|name") return reply.ok(std::string(kProductName));
  if (name == "plugin:app|identifier") return reply.ok(std::string(kIdentifier));
  if (name == "plugin:app|supports_multiple_windows") return reply.ok(false);

  // Only the desktop's default handler opens anything: a program named by a
  // caller would run whatever it says.
  if ((name == "plugin:opener|open_url" || name == "plugin:opener|open_path") &&
      args.contains("with") && !args["with"].is_null())
    return reply.error("Not allowed to open with another program");
  if (name == "plugin:opener|open_url") {
    auto url = text_arg(args, "url");
    if (!url) return reply.error(missing(command, "url"));
    // No folders are passed, since a URL is not measured against any.
    if (!scope_allows(scopes, ScopeValue::Kind::kUrl, *url, {}))
      return reply.error("Not allowed to open url " + *url);
    return done(platform_.open_uri(*url));
  }
  if (name == "plugin:opener|open_path") {
    auto path = text_arg(args, "path");
    if (!path) return reply.error(missing(command, "path"));
    // The path must be absolute, and ".." is folded before the test: /a/../b is judged as /b. The
    // URI below is built from the same folded form, so the path that was checked is the one that
    // is opened.
    if (!path->starts_with('/') || !scope_allows(scopes, ScopeValue::Kind::kPath,
                                                 fs::path(*path).lexically_normal().string(), {})) {
      return reply.error("Not allowed to open path " + *path);
    }
    // Escapes characters that a URI cannot hold, such as a space to %20. GLib allocates the
    // string, so it is copied and freed before the platform is called.
    char* uri = g_filename_to_uri(fs::path(*path).lexically_normal().c_str(), nullptr, nullptr);
    if (uri == nullptr) return reply.error("Not allowed to open path " + *path);
    const std::string address = uri;
    g_free(uri);
    return done(platform_.open_uri(address));
  }
  // Accepts a list under "paths" or a single string under "path", the list being tried first. One
  // entry that is not a string refuses the whole request before anything is revealed.
  if (name == "plugin:opener|reveal_item_in_dir") {
    auto it = args.find("paths");
    std::vector<std::string> paths;
    if (it != args.end() && it->is_array()) {
      for (const auto& p : *it) {
        if (!p.is_string())
          return reply.error(
              "invalid args `paths` for command `reveal_item_in_dir`: expected a list of paths");
        paths.push_back(p.get<std::string>());
      }
    } else if (auto one = text_arg(args, "path")) {
      paths.push_back(*one);
    } else {
      return reply.error(missing(command, "paths"));
    }
    return done(platform_.reveal(paths));
  }

  // Missing options become an empty object. The reply moves to the platform, so it must not be
  // touched here afterwards.
  if (name == "plugin:dialog|open")
    return platform_.open_dialog(args.value("options", json::Value::object()), std::move(reply));
  if (name == "plugin:dialog|save")
    return platform_.save_dialog(args.value("options", json::Value::object()), std::move(reply));
  if (name == "plugin:dialog|message") return platform_.message_dialog(args, std::move(reply));

  if (name == "plugin:notification|is_permission_granted") return reply.ok(true);
  if (name == "plugin:notification|request_permission" ||
      name == "plugin:notification|permission_state") {
    return reply.ok("granted");
  }
  if (name == "plugin:notification|notify" || name == "plugin:notification|show") {
    // The fields may sit in an "options" object or directly in the arguments. Without a title or
    // body, an empty string is passed on.
    const auto& options = args.contains("options") ? args.at("options") : args;
    if (!options.is_object())
      return reply.error("invalid args `options` for command `notify`: expected an object");
    platform_.notify(options.value("title", std::string()), options.value("body", std::string()));
    return reply.ok(nullptr);
  }

  // The page's own read asks WebKit for MIME types only, which a program
  // offering the X11 text targets alone (UTF8_STRING, STRING, TEXT) lacks.
  if (name == "plugin:clipboard|read_text") {
    // The text may arrive after this method has returned, so the callback shares ownership of the
    // reply. The shared pointer also keeps the callback copyable, which std::function requires.
    auto answer = std::make_shared<bridge::Reply>(std::move(reply));
    return platform_.read_clipboard_text([answer](std::optional<std::string> text) {
      // No text on the clipboard is a normal answer, null, and not an error.
      if (!text) return answer->ok(nullptr);
      // GTK's text ends at its first NUL, so g_utf8_validate's refusal of NUL never applies.
      if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return answer->error("the clipboard's text is not valid UTF-8");
      answer->ok(*text);
    });
  }

  if (name == "plugin:path|resolve_directory") {
    auto it = args.find("directory");
    if (it == args.end() || !it->is_number_integer())
      return reply.error(missing(command, "directory"));
    auto dir = resolve_directory(it->get<int>(), folders_);
    if (!dir) return reply.error(dir.error().text);
    // An optional "path" is joined to the folder: /home/u with notes gives /home/u/notes. An empty
    // one counts as absent, which avoids a trailing slash.
    if (auto sub = text_arg(args, "path"); sub && !sub->empty())
      return reply.ok((fs::path(*dir) / *sub).string());
    return reply.ok(*dir);
  }

  if (name == "plugin:fs|read_text_file") {
    auto path = text_arg(args, "path");
    if (!path) return reply.error(missing(command, "path"));
    auto text = read_text_file_in_scope(*path, scopes, folders_);
    if (!text) return reply.error(text.error().text);
    return reply.ok(*text);
  }

  if (name == "plugin:process|exit") {
    auto it = args.find("code");
    // A missing code, or one that is not a whole number, means exit status 0.
    const int code = it != args.end() && it->is_number_integer() ? it->get<int>() : 0;
    // The reply goes first, because the process may be gone once exit has been called.
    reply.ok(nullptr);
    return platform_.exit(code);
  }
  if (name == "plugin:process|restart") {
    // As with exit, the answer has to be sent before the restart begins.
    reply.ok(nullptr);
    return platform_.restart();
  }

  if (name == "plugin:lifecycle|postpone_quit") {
    auto it = args.find("ms");
    // An explicit null is treated as a missing key, while a negative or fractional number gets the
    // more exact message below.
    if (it == args.end() || it->is_null()) return reply.error(missing(command, "ms"));
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0) {
      return reply.error(
          "invalid args `ms` for command `postpone_quit`: expected a whole number of milliseconds "
          "from 0");
    }
    // Larger values are cut to the limit by the watchdog; keep the count in range first.
    const auto ms = std::min<std::int64_t>(it->get<std::int64_t>(), kQuitPostponeLimit.count());
    return reply.ok(platform_.postpone_quit(std::chrono::milliseconds(ms)));
  }
  if (name == "plugin:lifecycle|cancel_quit") return reply.ok(platform_.cancel_quit());

  // A View frame's request to save its file: only with the user's own press
  // of the save keys, which the frame's scripts cannot fake.
  if (name == "plugin:user-input|take_save_keys") return reply.ok(platform_.take_user_save_keys());

  if (name == "plugin:window-state|filename") return reply.ok(".window-state.json");
  if (name == "plugin:window-state|save_window_state") return done(platform_.save_window_state());
  if (name == "plugin:window-state|restore_state") return done(platform_.restore_window_state());

  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = text_arg(args, "event");
    if (!event) return reply.error(missing(command, "event"));
    // A missing payload is emitted as JSON null, so listeners get a valid value in either case.
    platform_.emit(*event, json::dump(args.value("payload", json::Value())));
    return reply.ok(nullptr);
  }
  if (name == "plugin:resources|close") return reply.ok(nullptr);

  // Unknown names still get an answer, so the page's call does not stay pending.
  reply.error("plugin command " + name + " is not available");
}

}  // namespace quorvane::shell
