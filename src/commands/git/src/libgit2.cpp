/*
 * Wraps libgit2's C calls so that the git reads get owning handles, optionals and readable errors.
 * An open starts the library once per process, reads the object format from the repository's own
 * configuration, and only then lets the library touch the folder. A refused format is stored as
 * the library's last error, from which the message is built later. That last error is kept per
 * thread, so ask for its text on the thread that failed, before another library call replaces it.
 */
#include "libgit2.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "runtime/utf8.hpp"

namespace quorvane::commands::lg {
namespace {

// Indexed by the error's `klass`, so the order must follow libgit2's own numbering of error
// classes: 6 is "Repository", 10 is "Index".
constexpr std::array<std::string_view, 36> kClassNames = {
    "None",       "NoMemory", "Os",        "Invalid",  "Reference",  "Zlib",     "Repository",
    "Config",     "Regex",    "Odb",       "Index",    "Object",     "Net",      "Tag",
    "Tree",       "Indexer",  "Ssl",       "Submodule", "Thread",    "Stash",    "Checkout",
    "FetchHead",  "Merge",    "Ssh",       "Filter",   "Revert",     "Callback", "CherryPick",
    "Describe",   "Rebase",   "Filesystem", "Patch",   "Worktree",   "Sha",      "Http",
    "Internal"};

// The one case that is not libgit2's own is kUnsupportedObjectFormat, which open_exact answers. A
// code without a case reads "Unknown", and error_text still prints its number.
std::string_view code_name(int code) {
  switch (code) {
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    case GIT_EOWNER: return "Owner";
    case kUnsupportedObjectFormat: return "UnsupportedObjectFormat";
    default: return "Unknown";
  }
}

// A key that is set but empty gives an empty string, not nothing, so branch_upstream tests for
// both. The text is copied out before the library's buffer is disposed of.
std::optional<std::string> config_string(git_config* cfg, const std::string& key) {
  git_buf buf = GIT_BUF_INIT;
  if (git_config_get_string_buf(&buf, cfg, key.c_str()) != 0) return std::nullopt;
  std::string out(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  return out;
}

// The library counts its initialisations; the flag keeps this at one however many repositories are
// opened, and makes a second thread wait until the first has finished.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
  });
}

// The first line of a small file the repository wrote (a path); nothing
// when the file is absent. Bounded: the folder may come from anywhere.
std::optional<std::string> first_line(const std::filesystem::path& file) {
  constexpr std::size_t kMaxBytes = 4096;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the limit ends the read early, so gcount tells how much of the buffer is
  // real; the rest is still NUL bytes.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  return text;
}

// The configuration file of the repository at exactly `path`, found as the
// open finds it: path/.git (a folder, or a file naming the git folder), else
// path itself; a linked worktree's git folder names the common one.
std::filesystem::path config_file_of(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  // With an error code the file checks do not throw; a path that cannot be examined simply counts
  // as "not a file" or "not a folder".
  std::error_code ec;
  fs::path git_dir = path / ".git";
  if (fs::is_regular_file(git_dir, ec)) {
    const auto line = first_line(git_dir);
    // The prefix is 8 characters long, which is where substr(8) below starts. A .git file without
    // it gives an empty path, and object_format then answers nothing.
    if (!line || line->rfind("gitdir: ", 0) != 0) return {};
    git_dir = fs::path(line->substr(8));
    // Relative to the folder holding the .git file, not to the process's working folder.
    if (git_dir.is_relative()) git_dir = path / git_dir;
  } else if (!fs::is_directory(git_dir, ec)) {
    git_dir = path;
  }
  // In a worktree's folder /r/.git/worktrees/x the file usually holds "../..", which leads back to
  // /r/.git and the configuration there. Without the file, the git folder's own configuration is
  // used.
  if (const auto common = first_line(git_dir / "commondir")) {
    const fs::path dir(*common);
    git_dir = dir.is_relative() ? git_dir / dir : dir;
  }
  return git_dir / "config";
}

// The object format the repository's configuration names, if any. Read
// before the open, which in this libgit2 refuses the extension with a
// plain error and leaks memory on the way out.
std::optional<std::string> object_format(const std::string& path) {
  const auto file = config_file_of(path);
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  git_config* raw = nullptr;
  // Opens this one file alone, so the user's global settings cannot decide the format.
  if (git_config_open_ondisk(&raw, file.c_str()) != 0) return std::nullopt;
  Handle<git_config, git_config_free> cfg(raw);
  return config_string(raw, "extensions.objectformat");
}

}  // namespace

// With class 6 and code -3 the text ends in "; class=Repository (6); code=NotFound (-3)". Passing
// GIT_ERROR leaves the code part out, as unreadable_repository does.
std::string error_text(int code) {
  const git_error* e = git_error_last();
  std::string text = e != nullptr && e->message != nullptr && *e->message != '\0'
                         ? runtime::lossy_utf8(e->message)
                         : std::string("an unknown git error occurred");
  if (e != nullptr && e->klass > 0) {
    const auto k = static_cast<std::size_t>(e->klass);
    text += "; class=";
    text += k < kClassNames.size() ? kClassNames[k] : std::string_view("Unknown");
    text += " (" + std::to_string(e->klass) + ")";
  }
  if (code != GIT_ERROR && code != GIT_OK) {
    text += "; code=";
    text += code_name(code);
    text += " (" + std::to_string(code) + ")";
  }
  return text;
}

Result<Repository, int> open_exact(const std::string& path) {
  // Comes first because object_format already calls the library's configuration functions.
  init_once();
  // A repository that names no format, or names sha1 outright, goes on to the normal open.
  if (const auto format = object_format(path); format && *format != "sha1") {
    const std::string text =
        "unsupported object format '" + runtime::lossy_utf8(*format) + "' (extensions.objectformat)";
    // The library itself has not failed here, so its last error is set by hand for
    // unreadable_repository to read through error_text.
    git_error_set_str(GIT_ERROR_REPOSITORY, text.c_str());
    return tl::unexpected(kUnsupportedObjectFormat);
  }
  git_repository* repo = nullptr;
  const int rc = git_repository_open_ext(&repo, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc != 0) return tl::unexpected(rc);
  return Repository(repo);
}

std::optional<Error> unreadable_repository(int open_code) {
  if (open_code != kUnsupportedObjectFormat) return std::nullopt;
  return Error{"Cannot read this repository: it uses SHA-256 object names, which are not supported (" +
               error_text(GIT_ERROR) + ")"};
}


std::optional<Reference> branch_upstream(git_repository* repo, const std::string& name) {
  // One snapshot serves all the lookups below, so the branch's settings and the remote's refspecs
  // come from the same state even if the file changes meanwhile.
  git_config* cfg_raw = nullptr;
  if (git_repository_config_snapshot(&cfg_raw, repo) != 0) return std::nullopt;
  Handle<git_config, git_config_free> cfg(cfg_raw);
  const auto remote = config_string(cfg_raw, "branch." + name + ".remote");
  const auto merge = config_string(cfg_raw, "branch." + name + ".merge");
  if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
  std::string target;
  // A remote of "." means the upstream is a branch of this same repository, so the merge name is
  // already the reference to look up.
  if (*remote == ".") {
    target = *merge;
  } else {
    git_config_iterator* it_raw = nullptr;
    if (git_config_multivar_iterator_new(&it_raw, cfg_raw, ("remote." + *remote + ".fetch").c_str(), nullptr) != 0)
      return std::nullopt;
    Handle<git_config_iterator, git_config_iterator_free> it(it_raw);
    git_config_entry* entry = nullptr;
    while (target.empty() && git_config_next(&entry, it_raw) == 0) {
      git_refspec* spec_raw = nullptr;
      if (git_refspec_parse(&spec_raw, entry->value, /*is_fetch=*/1) != 0) continue;
      Handle<git_refspec, git_refspec_free> spec(spec_raw);
      if (git_refspec_src_matches(spec_raw, merge->c_str()) == 0) continue;
      git_buf out = GIT_BUF_INIT;
      if (git_refspec_transform(&out, spec_raw, merge->c_str()) == 0) target.assign(out.ptr, out.size);
      git_buf_dispose(&out);
    }
    if (target.empty()) return std::nullopt;
  }
  git_reference* ref = nullptr;
  // An upstream can be configured without its tracking reference existing, for example before the
  // first fetch; that gives nothing too.
  if (git_reference_lookup(&ref, repo, target.c_str()) != 0) return std::nullopt;
  return Reference(ref);
}

std::optional<std::string> utf8(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view s(text);
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    // Stopping at zero or less also guarantees that `i` moves forward in each round.
    if (n <= 0) return std::nullopt;
    i += static_cast<std::size_t>(n);
  }
  return std::string(s);
}

}  // namespace quorvane::commands::lg
