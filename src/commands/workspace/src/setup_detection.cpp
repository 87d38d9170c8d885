/*
 * Looks for marker files directly inside a project folder and turns them into setup hints, the
 * most urgent first. detect_setup_with checks the path, tests for files through ProjectFolder,
 * asks the probe whether the matching tool is there, and builds each entry with hint. The probe is
 * a parameter, so the tool lookup can be replaced; detect_setup passes one that searches PATH.
 * Actions are only text handed back to the caller.
 */
#include "commands/setup_detection.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <utility>

#include "commands/files.hpp"
#include "platform/search_path.hpp"

namespace quorvane::commands {
namespace {

constexpr std::string_view kPythonDownloadPage = "https://www.python.org/downloads";
constexpr std::string_view kDockerInstallPage = "https://docs.docker.com/get-docker/";
constexpr std::string_view kGoDownloadPage = "https://go.dev/dl/";
constexpr std::string_view kRustInstallCommand =
    "curl --proto '=https' --tlsv1.2 -sSf https://sh.rustup.rs | sh";

// A package.json's manager, by the first lock file present.
struct PackageManager {
  std::string_view lock_file;
  std::string_view name;
  std::string_view install;
};
// The order is the precedence: a folder holding both yarn.lock and package-lock.json is reported
// as Yarn, because that row comes first.
constexpr PackageManager kPackageManagers[] = {
    {"bun.lockb", "Bun", "bun install"},
    {"yarn.lock", "Yarn", "yarn install"},
    {"pnpm-lock.yaml", "pnpm", "pnpm install"},
    {"package-lock.json", "npm", "npm install"},
};
// Used when no lock file in the table matches; kept outside the table so the search never tests
// its lock_file.
constexpr PackageManager kPlainNode = {"", "Node.js", "npm install"};

class ProjectFolder {
 public:
  explicit ProjectFolder(const std::string& path) : path_(path) {}

  // A file or folder of that name (links followed); unreadable counts as absent.
  [[nodiscard]] bool has(std::string_view name) const {
    const std::string joined = path_ + "/" + std::string(name);
    struct stat st {};
    return ::stat(joined.c_str(), &st) == 0;
  }
  [[nodiscard]] bool has_any(std::initializer_list<std::string_view> names) const {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  }

 private:
  // A reference, not a copy: the string given to the constructor must outlive this object, so
  // never build one from a temporary.
  const std::string& path_;
};

// Without an action, r.action keeps its default, which is how a hint says there is nothing to run
// or open.
SetupRecommendation hint(std::string_view category, std::string_view priority,
                         std::string_view title, std::string_view description,
                         std::optional<std::string_view> action) {
  SetupRecommendation r;
  r.category = category;
  r.priority = priority;
  r.title = title;
  r.description = description;
  if (action) r.action = std::string(*action);
  return r;
}

// Lower ranks sort first. Any text other than the two named here, "optional" included, gets 2, so
// a misspelt priority sinks to the end without an error.
int priority_rank(const std::string& priority) {
  if (priority == "required") return 0;
  if (priority == "recommended") return 1;
  return 2;
}

}  // namespace

bool command_exists_on(std::string_view name, std::string_view search_path) {
  return platform::find_program(name, search_path).has_value();
}

bool command_exists(std::string_view name) {
  const char* path = std::getenv("PATH");
  // The null test must come first: an unset PATH means "not found", and building a string_view
  // from a null pointer is undefined.
  return path != nullptr && command_exists_on(name, path);
}

Result<std::vector<SetupRecommendation>> detect_setup_with(const std::string& project_path,
                                                           const ToolProbe& probe) {
  // A rejected path returns its error before any marker file is looked for.
  if (auto valid = validate_path(project_path); !valid) return tl::unexpected(valid.error());
  const ProjectFolder folder(project_path);
  std::vector<SetupRecommendation> hints;

  if (folder.has("package.json")) {
    const PackageManager* manager = &kPlainNode;
    for (const auto& candidate : kPackageManagers) {
      if (folder.has(candidate.lock_file)) {
        manager = &candidate;
        break;
      }
    }
    hints.push_back(
        hint("package-manager", "recommended", std::string(manager->name) + " project detected",
             "Install " + std::string(manager->name) + " dependencies", manager->install));
  }
  // As with Python and Go below, a found tool gives "recommended" with no action, and a missing
  // one gives "required" with a way to install it.
  if (folder.has("Cargo.toml")) {
    if (probe("cargo"))
      hints.push_back(
          hint("runtime", "recommended", "Rust project", "Rust project detected", std::nullopt));
    else
      hints.push_back(hint("runtime", "required", "Rust project",
                           "Rust toolchain not found. Install it to build this project.",
                           kRustInstallCommand));
  }
  if (folder.has_any({".python-version", "pyproject.toml", "requirements.txt"})) {
    // Either name is enough; python3 is probed only when python is not found.
    if (probe("python") || probe("python3"))
      hints.push_back(hint("runtime", "recommended", "Python project", "Python project detected",
                           std::nullopt));
    else
      hints.push_back(hint("runtime", "required", "Python project", "Python not found in PATH",
                           kPythonDownloadPage));
  }
  // An existing .env silences this hint, whatever it contains. The command uses relative names, so
  // it has to run in the project folder.
  if (folder.has(".env.example") && !folder.has(".env")) {
    hints.push_back(hint("env", "required", "Missing .env file",
                         "Copy .env.example to .env and fill in values", "cp .env.example .env"));
  }
  if (folder.has_any({"docker-compose.yml", "docker-compose.yaml"})) {
    if (probe("docker"))
      hints.push_back(hint("build", "optional", "Docker Compose detected",
                           "Docker Compose services available", std::nullopt));
    else
      hints.push_back(hint("build", "required", "Docker Compose detected",
                           "Docker not found. Install Docker Desktop to run services.",
                           kDockerInstallPage));
  }
  if (folder.has("go.mod")) {
    if (probe("go"))
      hints.push_back(
          hint("runtime", "recommended", "Go project", "Go project detected", std::nullopt));
    else
      hints.push_back(
          hint("runtime", "required", "Go project", "Go toolchain not found", kGoDownloadPage));
  }

  // Stable, so hints of equal rank keep the order of the checks above. With package.json, a
  // Cargo.toml but no cargo, and a compose file with docker found, the ranks 1, 0, 2 become Rust,
  // package manager, Docker.
  std::stable_sort(hints.begin(), hints.end(), [](const auto& a, const auto& b) {
    return priority_rank(a.priority) < priority_rank(b.priority);
  });
  return hints;
}

Result<std::vector<SetupRecommendation>> detect_setup(std::string project_path) {
  return detect_setup_with(project_path,
                           [](std::string_view name) { return command_exists(name); });
}

}  // namespace quorvane::commands
