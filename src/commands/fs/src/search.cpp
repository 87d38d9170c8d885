/*
 * Runs the two searches of a project, by text and by file name, as blocking tasks. Both check
 * their arguments before any task starts, fill in the default limit, hand the work to the search
 * library and move its hits into the types the interface receives. A failed task is reported under
 * a prefix of its own.
 */
#include <thread>

#include "commands/files.hpp"
#include "commands/fs.hpp"
#include "runtime/blocking.hpp"
#include "search/name_search.hpp"
#include "search/text_search.hpp"

namespace quorvane::commands {
namespace {

Result<void> check_search(const std::string& root, const std::string& query) {
  if (auto ok = validate_path(root); !ok) return ok;
  // An empty query is refused because it would match everywhere.
  if (query.empty()) return fail("Search query cannot be empty");
  // The size counts bytes: 500 two-byte letters make 1000 and pass, 501 make 1002 and are refused.
  if (query.size() > kMaxQueryBytes) return fail("Search query too long (max 1000 characters)");
  return {};
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
unsigned search_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

Result<std::vector<RgMatch>> ripgrep_search(std::string root, std::string query, bool case_sensitive,
                                            std::optional<std::uint64_t> max_results) {
  if (auto ok = check_search(root, query); !ok) return tl::unexpected(ok.error());
  // Only a missing limit gets the default; an explicit 0 is passed on as 0.
  const std::uint64_t limit = max_results.value_or(kDefaultSearchResults);
  using Matches = Result<std::vector<RgMatch>>;
  // Two results are nested: the outer one tells whether the task ran, the inner one carries the
  // search's own answer. The strings are captured by copy, so the task owns what it reads.
  auto task = runtime::run_blocking<Matches>([=]() -> Result<Matches> {
    auto matcher = search::LiteralMatcher::create(query, case_sensitive);
    // Wrapped as the inner result, so the matcher's message reaches the caller without the "Search
    // task failed: " prefix.
    if (!matcher) return Matches(tl::unexpected(matcher.error()));
    search::TextSearch s;
    s.root = root;
    s.matcher = *matcher;
    s.limit = limit;
    s.threads = search_threads();
    s.walk.threads = search_threads();
    std::vector<RgMatch> out;
    for (auto& hit : search::search_text(s))
      out.push_back(RgMatch{std::move(hit.path), hit.line_number, std::move(hit.text), hit.non_utf8});
    return Matches(std::move(out));
  });
  if (!task) return fail("Search task failed: " + task.error().text);
  return std::move(*task);
}

Result<std::vector<FileNameMatch>> file_name_search(std::string root, std::string query,
                                                    std::optional<std::uint64_t> max_results) {
  if (auto ok = check_search(root, query); !ok) return tl::unexpected(ok.error());
  const std::uint64_t limit = max_results.value_or(kDefaultSearchResults);
  // One result layer is enough here, since the body returns no error of its own.
  auto task = runtime::run_blocking<std::vector<FileNameMatch>>([=]() -> Result<std::vector<FileNameMatch>> {
    std::vector<FileNameMatch> out;
    search::WalkOptions walk;
    walk.threads = search_threads();
    for (auto& hit : search::search_names(root, query, limit, walk))
      out.push_back(FileNameMatch{std::move(hit.path), std::move(hit.relative_path), hit.non_utf8});
    return out;
  });
  if (!task) return fail("File name search task failed: " + task.error().text);
  return std::move(*task);
}

}  // namespace quorvane::commands
