#pragma once
// Owning handles for the libgit2 objects the reads use, and the error text
// of the library's last failure.

#include <git2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::commands::lg {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Handle<::git_repository, ::git_repository_free>;
using Reference = Handle<::git_reference, ::git_reference_free>;
using Object = Handle<::git_object, ::git_object_free>;
using Commit = Handle<::git_commit, ::git_commit_free>;
using Tree = Handle<::git_tree, ::git_tree_free>;
using Index = Handle<::git_index, ::git_index_free>;
using Diff = Handle<::git_diff, ::git_diff_free>;
using Patch = Handle<::git_patch, ::git_patch_free>;
using StatusList = Handle<::git_status_list, ::git_status_list_free>;
using BranchIterator = Handle<::git_branch_iterator, ::git_branch_iterator_free>;

// The library's message ("an unknown git error occurred" when it has none),
// then "; class=Name (n)" when the error has a class and "; code=Name (n)"
// when `code` is not the generic -1.
std::string error_text(int code);

// `prefix` + error_text(code), as an Error.
inline tl::unexpected<Error> failure(std::string_view prefix, int code) {
  return fail(std::string(prefix) + error_text(code));
}

// open_exact's code for a repository whose object names this libgit2
// cannot read (SHA-256); the library's last error then names the format.
inline constexpr int kUnsupportedObjectFormat = -1000;

// Opens the repository at exactly `path`, never searching parent folders.
// Answers the library's return code on failure, or kUnsupportedObjectFormat.
Result<Repository, int> open_exact(const std::string& path);

// For open_exact's failure code: the error of a folder that is a repository
// this libgit2 cannot read, so it is not taken for a folder without one;
// nothing for any other failure.
std::optional<Error> unreadable_repository(int open_code);

// The upstream of the local branch `name` (short form), resolved from the
// branch's configuration and its remote's fetch refspecs. Stands in for
// git_branch_upstream, whose remote lookup leaks memory on every call in
// this libgit2 (one regex match block per configuration entry).
std::optional<Reference> branch_upstream(git_repository* repo, const std::string& name);

// A library text as ours: nothing when it is not valid UTF-8.
std::optional<std::string> utf8(const char* text);

// What a listing shows for a path that is not valid UTF-8.
inline constexpr const char* kNonUtf8Path = "<non-utf8>";

}  // namespace quorvane::commands::lg
