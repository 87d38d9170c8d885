/*
 * Gathers facts about a folder for command completion: package scripts, git branches and local
 * docker images. A ContextSources value holds the history and up to three source functions, which
 * collect_context runs one after another on the calling thread, appending each result to its own
 * list. A source that is unset or fails leaves its list empty and does not stop the others, so the
 * caller gets a usable context in every case.
 */
#include "commands/completion_context.hpp"

#include <algorithm>

#include "json/json.hpp"
#include "log/log.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

template <class T>
void run_source(const char* name,
                const std::function<Result<T>(const std::filesystem::path&)>& source,
                const std::filesystem::path& folder, T& into) {
  // An empty std::function would throw when called; an unset source simply adds nothing.
  if (!source) return;
  auto got = source(folder);
  if (!got) {
    log::get("quorvane_lib::commands::completion_context")
        .warn("[completion_context] {} provider failed (fail-soft, empty facts): {}", name,
              got.error().text);
    return;
  }
  into.insert(into.end(), std::make_move_iterator(got->begin()),
              std::make_move_iterator(got->end()));
}

}  // namespace

ContextSources ContextSources::with_default_providers() && {
  project = [](const std::filesystem::path& f) -> Result<Scripts> {
    return project_source_collect(f);
  };
  vcs = [](const std::filesystem::path& f) -> Result<std::vector<std::string>> {
    return vcs_source_collect(f);
  };
  return std::move(*this);
}

// Adds the docker source, which starts a process; collect_context_blocking leaves it out.
ContextSources ContextSources::with_all_defaults() && {
  ContextSources out = std::move(*this).with_default_providers();
  out.runtime = [](const std::filesystem::path&) -> Result<std::vector<std::string>> {
    SystemCommandRunner runner;
    return runtime_source_collect(runner);
  };
  return out;
}

completer::CompletionContext collect_context(ContextSources sources,
                                             const std::filesystem::path& folder) {
  completer::CompletionContext facts;
  facts.history = std::move(sources.history);
  run_source("project", sources.project, folder, facts.scripts);
  run_source("vcs", sources.vcs, folder, facts.vcs_facts);
  run_source("runtime", sources.runtime, folder, facts.runtime_facts);
  return facts;
}

completer::CompletionContext collect_context_blocking(const std::string& folder) {
  return collect_context(ContextSources{}.with_default_providers(), folder);
}

Scripts project_source_collect(const std::filesystem::path& folder) {
  Scripts out;
  std::error_code ec;
  const auto path = folder / "package.json";
  if (!std::filesystem::is_regular_file(path, ec)) return out;
  const auto size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is allocated, so a huge package.json costs no memory.
  if (ec || size > kMaxParsedFileBytes) return out;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    // Shrinks the buffer to what was read, in case the file became shorter after the size check.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  } else {
    return out;
  }
  // The lossy copy differs exactly when the bytes are not valid UTF-8.
  if (runtime::lossy_utf8(bytes) != bytes) return out;
  auto doc = json::parse(bytes);
  if (!doc || !doc->is_object()) return out;
  const auto it = doc->find("scripts");
  if (it == doc->end() || !it->is_object()) return out;
  for (const auto& [name, value] : it->items())
    out.emplace_back(name, value.is_string() ? value.get<std::string>() : std::string());
  // Sorted by script name, so the order does not depend on the JSON library.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<std::string> vcs_source_collect(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  if (runtime::lossy_utf8(text) != text) return {};
  return git_branches(text);
}

std::vector<std::string> runtime_source_collect(CommandRunner& runner) {
  // Each image comes back as one line such as "redis:latest"; any outcome but Success gives an
  // empty list.
  auto outcome = runner.run({"docker", "image", "ls", "--format", "{{.Repository}}:{{.Tag}}"});
  if (auto* ok = std::get_if<Outcome::Success>(&outcome.value)) return output_lines(ok->out);
  return {};
}

}  // namespace quorvane::commands
