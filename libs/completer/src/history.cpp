/*
 * Ranks recorded shell commands as completion suggestions. A record's score adds points for
 * matching the typed text, where it ran, how it ended, how often and how recently; its tier is
 * worked out separately from text and place alone. The time range is taken over the whole batch
 * first, because recency is relative to the other records. Indices are then sorted by score, and
 * candidates are built in that order with a shortened folder in the description.
 */
#include <algorithm>
#include <numeric>

#include "completer/sources.hpp"

namespace quorvane::completer {
namespace {

// The weights add up, so a prefix match does not always win: the newest record, successful and
// from the same folder, repository and workspace, reaches 400 + 250 + 150 + 120 + 100 = 1020
// before its runs count.
constexpr std::int64_t kPrefixScore = 1000;
constexpr std::int64_t kSameFolderScore = 400;
constexpr std::int64_t kSameRepoScore = 250;
constexpr std::int64_t kSameWorkspaceScore = 150;
constexpr std::int64_t kSucceededScore = 120;
constexpr std::int64_t kFailedScore = -200;
constexpr std::int64_t kPerRunScore = 8;
constexpr std::int64_t kRecencyMax = 100;

__extension__ using Wide = unsigned __int128;

bool is_byte_prefix(std::string_view prefix, std::string_view command) {
  // starts_with accepts an empty prefix, so without the first test an empty line would give every
  // record the prefix bonus.
  return !prefix.empty() && command.starts_with(prefix);
}

template <class A, class B>
bool both_equal(const std::optional<A>& a, const std::optional<B>& b) {
  // Two absent values do not match, so a record without a repository earns nothing from a query
  // without one.
  return a && b && std::string_view(*a) == std::string_view(*b);
}

// 0 for the oldest start time of the range, 100 for the newest.
std::int64_t recency(const HistoryRecord& record,
                     const std::optional<sources::history::TimeRange>& range) {
  // A range of a single instant stops here too, which keeps span from being zero in the division.
  if (!record.started_at_ms || !range || range->largest <= range->smallest) return 0;
  const auto t = std::clamp(*record.started_at_ms, range->smallest, range->largest);
  // Differences of signed 64-bit times fit in unsigned 64 bits; the product
  // needs 128.
  const Wide span =
      static_cast<std::uint64_t>(range->largest) - static_cast<std::uint64_t>(range->smallest);
  const Wide offset = static_cast<std::uint64_t>(t) - static_cast<std::uint64_t>(range->smallest);
  // Multiplying first keeps the fraction: with times from 1000 to 3000, a start at 2500 gives 1500
  // * 100 / 2000 = 75, where dividing first would give 0.
  return static_cast<std::int64_t>(offset * kRecencyMax / span);
}

}  // namespace

namespace sources::history {

std::optional<TimeRange> time_range(std::span<const HistoryRecord> records) {
  std::optional<TimeRange> range;
  for (const auto& r : records) {
    if (!r.started_at_ms) continue;
    const auto t = *r.started_at_ms;
    if (!range) range = TimeRange{t, t};
    range->smallest = std::min(range->smallest, t);
    range->largest = std::max(range->largest, t);
  }
  return range;
}

std::int64_t context_score(const HistoryRecord& record, const HistoryQuery& query,
                           std::string_view line_prefix, const std::optional<TimeRange>& range) {
  std::int64_t score = 0;
  if (is_byte_prefix(line_prefix, record.command)) score += kPrefixScore;
  if (record.cwd == query.cwd) score += kSameFolderScore;
  if (both_equal(record.repo_root, query.repo_root)) score += kSameRepoScore;
  if (both_equal(record.workspace_id, query.workspace_id)) score += kSameWorkspaceScore;
  // An unknown exit code adds nothing, which places it between success and failure.
  if (record.exit_code) score += *record.exit_code == 0 ? kSucceededScore : kFailedScore;
  // Runs have no cap: 125 of them weigh as much as a prefix match.
  score += kPerRunScore * static_cast<std::int64_t>(record.count);
  score += recency(record, range);
  return score;
}

PriorityTier tier(const HistoryRecord& record, const HistoryQuery& query,
                  std::string_view line_prefix) {
  if (!is_byte_prefix(line_prefix, record.command)) return PriorityTier::kDefault;
  const bool same_place = record.cwd == query.cwd ||
                          both_equal(record.repo_root, query.repo_root) ||
                          both_equal(record.workspace_id, query.workspace_id);
  return same_place ? PriorityTier::kContext : PriorityTier::kDefault;
}

std::vector<Candidate> candidates(std::span<const HistoryRecord> records, std::string_view cwd,
                                  std::string_view line_prefix) {
  // Only the folder is known here, so repository and workspace points are never earned and place
  // adds at most 400.
  const HistoryQuery query{cwd, std::nullopt, std::nullopt};
  const auto range = time_range(records);
  std::vector<std::int64_t> scores;
  scores.reserve(records.size());
  for (const auto& r : records) scores.push_back(context_score(r, query, line_prefix, range));
  // Ranked on indices; each candidate is then built once, in order.
  std::vector<std::uint32_t> order(records.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    // Equal scores fall back to the byte order of the commands; records equal in both keep their
    // input order because the sort is stable.
    return records[a].command < records[b].command;
  });
  std::vector<Candidate> out;
  out.reserve(records.size());
  for (const auto i : order) {
    const auto& r = records[i];
    Candidate c;
    c.display = r.command;
    c.value = r.command;
    std::string description = "history \u00b7 ";
    description.append(std::to_string(r.count)).append("\u00d7 in ").append(shorten_dir(r.cwd));
    c.description = std::move(description);
    c.source = kSourceHistory;
    c.context_score = scores[i];
    c.tier = tier(r, query, line_prefix);
    c.kind = SuggestKind::kHistoryLine;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace sources::history

std::string shorten_dir(std::string_view path) {
  // Only the last two pieces and whether there are three or more matter.
  std::size_t count = 0;
  std::string_view last, second_last;
  std::size_t from = 0;
  while (from <= path.size()) {
    auto to = path.find_first_of("/\\", from);
    if (to == std::string_view::npos) to = path.size();
    // Skips empty pieces from leading, doubled or trailing separators: "/home/me/proj/" has three
    // pieces and becomes "…/me/proj", while "/tmp" becomes "tmp".
    if (to > from) {
      second_last = last;
      last = path.substr(from, to - from);
      ++count;
    }
    from = to + 1;
  }
  std::string out;
  if (count >= 3) out.append("\u2026/");
  if (count >= 2) out.append(second_last).append("/");
  if (count >= 1) out.append(last);
  return out;
}

}  // namespace quorvane::completer
