#include "libgit2.hpp"

#include <array>
#include <mutex>

#include "runtime/utf8.hpp"

namespace quorvane::commands::lg {
namespace {

constexpr std::array<std::string_view, 36> kClassNames = {
    "None",       "NoMemory", "Os",        "Invalid",  "Reference",  "Zlib",     "Repository",
    "Config",     "Regex",    "Odb",       "Index",    "Object",     "Net",      "Tag",
    "Tree",       "Indexer",  "Ssl",       "Submodule", "Thread",    "Stash",    "Checkout",
    "FetchHead",  "Merge",    "Ssh",       "Filter",   "Revert",     "Callback", "CherryPick",
    "Describe",   "Rebase",   "Filesystem", "Patch",   "Worktree",   "Sha",      "Http",
    "Internal"};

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
    default: return "Unknown";
  }
}

void init_once() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

}  // namespace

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
  init_once();
  git_repository* repo = nullptr;
  const int rc = git_repository_open_ext(&repo, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
  if (rc != 0) return tl::unexpected(rc);
  return Repository(repo);
}

namespace {

std::optional<std::string> config_string(git_config* cfg, const std::string& key) {
  git_buf buf = GIT_BUF_INIT;
  if (git_config_get_string_buf(&buf, cfg, key.c_str()) != 0) return std::nullopt;
  std::string out(buf.ptr, buf.size);
  git_buf_dispose(&buf);
  return out;
}

}  // namespace

std::optional<Reference> branch_upstream(git_repository* repo, const std::string& name) {
  git_config* cfg_raw = nullptr;
  if (git_repository_config_snapshot(&cfg_raw, repo) != 0) return std::nullopt;
  Handle<git_config, git_config_free> cfg(cfg_raw);
  const auto remote = config_string(cfg_raw, "branch." + name + ".remote");
  const auto merge = config_string(cfg_raw, "branch." + name + ".merge");
  if (!remote || !merge || remote->empty() || merge->empty()) return std::nullopt;
  std::string target;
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
  if (git_reference_lookup(&ref, repo, target.c_str()) != 0) return std::nullopt;
  return Reference(ref);
}

std::optional<std::string> utf8(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view s(text);
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    if (n <= 0) return std::nullopt;
    i += static_cast<std::size_t>(n);
  }
  return std::string(s);
}

}  // namespace quorvane::commands::lg
