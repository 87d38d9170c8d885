#include "search/text_search.hpp"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "runtime/pools.hpp"
#include "runtime/unique_fd.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::search {
namespace {

// Files the walk may run ahead of the searchers: bounds the queue's memory
// on huge trees.
constexpr std::size_t kMaxQueuedFiles = 4096;
// Room for the unfinished line a read step leaves, before the buffer grows.
constexpr std::size_t kLineRoomBytes = 4096;

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const int len = runtime::utf8_sequence(text, i);
    if (len <= 0) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// Line feeds in [p, p + n), eight bytes at a time: the flag of each byte
// that is one is summed by a multiplication (no population count, which
// the baseline instruction set lacks).
std::uint64_t count_line_feeds(const char* p, std::size_t n) {
  constexpr std::uint64_t kLf = 0x0a0a0a0a0a0a0a0aULL;
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t x = w ^ kLf;  // zero bytes where a line feed was
    const std::uint64_t t = ((x & kLow7) + kLow7) | x;
    count += (((~t & ~kLow7) >> 7) * kOnes) >> 56;
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

// How common a byte is in text, higher for rarer: the needle is looked for
// by its rarest byte with memchr, which skips most text at vector speed.
int rarity(unsigned char b) {
  static constexpr std::string_view kCommonFirst =
      " etaoinsrlhdcupmfgybw.,_=();{}\n\t\"'-vk0123456789/*xjqz";
  const auto at = kCommonFirst.find(static_cast<char>(b));
  return at == std::string_view::npos ? static_cast<int>(kCommonFirst.size())
                                      : static_cast<int>(at);
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8 across read steps; broken units become U+FFFD.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}

  void decode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
      if (!has_odd_) {
        odd_ = static_cast<unsigned char>(c);
        has_odd_ = true;
        continue;
      }
      has_odd_ = false;
      const auto b = static_cast<unsigned char>(c);
      unit(
          big_endian_ ? static_cast<char16_t>(odd_ << 8 | b) : static_cast<char16_t>(b << 8 | odd_),
          out);
    }
  }

  void finish(std::string& out) {
    if (high_ != 0 || has_odd_) out += runtime::kReplacementCharacter;
    high_ = 0;
    has_odd_ = false;
  }

 private:
  void unit(char16_t u, std::string& out) {
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (high_ != 0) out += runtime::kReplacementCharacter;
      high_ = u;
      return;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) {
      if (high_ == 0) {
        out += runtime::kReplacementCharacter;
      } else {
        append_utf8(0x10000 + ((static_cast<char32_t>(high_) - 0xD800) << 10) + (u - 0xDC00), out);
        high_ = 0;
      }
      return;
    }
    if (high_ != 0) {
      out += runtime::kReplacementCharacter;
      high_ = 0;
    }
    append_utf8(u, out);
  }

  bool big_endian_;
  bool has_odd_ = false;
  unsigned char odd_ = 0;
  char16_t high_ = 0;
};

// Searches the whole lines of `region`; false when the file's search ends
// (limit reached or a matching line that is not UTF-8).
bool search_region(std::string_view region, const LiteralMatcher& matcher, std::size_t limit,
                   std::uint64_t& line_number, std::vector<LineHit>& out) {
  const char* data = region.data();
  const std::size_t end = region.size();
  std::size_t pos = 0;
  std::size_t counted = 0;
  while (pos < end) {
    std::size_t hit = matcher.find(region.substr(pos));
    if (hit == std::string_view::npos) break;
    hit += pos;
    const void* before = ::memrchr(data + pos, '\n', hit - pos);
    const std::size_t line_start =
        before == nullptr ? pos
                          : static_cast<std::size_t>(static_cast<const char*>(before) - data) + 1;
    line_number += count_line_feeds(data + counted, line_start - counted);
    const void* after = std::memchr(data + hit, '\n', end - hit);
    const std::size_t line_end =
        after == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(after) - data);
    const std::string_view line = region.substr(line_start, line_end - line_start);
    if (!valid_utf8(line)) return false;
    out.push_back(LineHit{line_number, std::string(line)});
    if (out.size() >= limit) return false;
    if (after == nullptr) return true;
    pos = counted = line_end + 1;
    ++line_number;
  }
  if (counted < end) line_number += count_line_feeds(data + counted, end - counted);
  return true;
}

}  // namespace

std::string escape_literal(std::string_view query) {
  static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(query.size() * 2);
  for (const char c : query) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

LiteralMatcher::~LiteralMatcher() = default;

Result<std::shared_ptr<const LiteralMatcher>> LiteralMatcher::create(std::string_view query,
                                                                     bool case_sensitive) {
  std::shared_ptr<LiteralMatcher> m(new LiteralMatcher());
  m->needle_ = std::string(query);
  for (std::size_t i = 0; i < query.size(); ++i)
    if (rarity(static_cast<unsigned char>(query[i])) >
        rarity(static_cast<unsigned char>(query[m->rare_at_])))
      m->rare_at_ = i;
  // Lines are matched one at a time and none holds a line feed.
  m->matches_nothing_ = query.find('\n') != std::string_view::npos;
  // Case-sensitive queries are found with a plain substring search; the
  // pattern engine is built all the same so that it judges every query.
  RE2::Options options;
  options.set_case_sensitive(case_sensitive);
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  auto regex = std::make_unique<re2::RE2>(escape_literal(query), options);
  if (!regex->ok()) return fail("Invalid search pattern: " + regex->error());
  if (!case_sensitive) m->regex_ = std::move(regex);
  return std::shared_ptr<const LiteralMatcher>(std::move(m));
}

std::size_t LiteralMatcher::find(std::string_view hay) const {
  if (matches_nothing_) return std::string_view::npos;
  if (!regex_) {
    const char* begin = hay.data();
    const char* end = begin + hay.size();
    const std::size_t n = needle_.size();
    if (n == 0) return 0;
    if (hay.size() < n) return std::string_view::npos;
    // Each place the rare byte stands is checked whole; text that is full
    // of it (compared much more than it is long) goes to memmem, which
    // stays linear.
    const char rare = needle_[rare_at_];
    std::size_t compared = 0;
    for (const char* scan = begin + rare_at_; scan < end;) {
      const auto* r =
          static_cast<const char*>(std::memchr(scan, rare, static_cast<std::size_t>(end - scan)));
      if (r == nullptr) return std::string_view::npos;
      const char* start = r - rare_at_;
      if (start + n > end) return std::string_view::npos;
      if (std::memcmp(start, needle_.data(), n) == 0)
        return static_cast<std::size_t>(start - begin);
      compared += n;
      scan = r + 1;
      if (compared > 4096 + 2 * static_cast<std::size_t>(scan - begin)) {
        const void* at =
            ::memmem(start + 1, static_cast<std::size_t>(end - start - 1), needle_.data(), n);
        return at == nullptr ? std::string_view::npos
                             : static_cast<std::size_t>(static_cast<const char*>(at) - begin);
      }
    }
    return std::string_view::npos;
  }
  re2::StringPiece match;
  if (!regex_->Match(re2::StringPiece(hay.data(), hay.size()), 0, hay.size(), RE2::UNANCHORED,
                     &match, 1))
    return std::string_view::npos;
  return static_cast<std::size_t>(match.data() - hay.data());
}

void search_file(const std::string& path, const LiteralMatcher& matcher, std::size_t limit,
                 std::vector<LineHit>& out, const std::stop_token& stop) {
  if (out.size() >= limit || stop.stop_requested()) return;
  const runtime::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;

  // One read of a small file takes all of it; nothing is zeroed or copied
  // on the way: bytes are read straight after the unfinished line kept
  // from the step before. A file that reports no size (as pseudo-files
  // do) is read in whole steps.
  const std::size_t step = st.st_size == 0
                               ? kReadStepBytes
                               : static_cast<std::size_t>(std::min<std::uint64_t>(
                                     kReadStepBytes, static_cast<std::uint64_t>(st.st_size) + 1));
  std::size_t capacity = step + kLineRoomBytes;
  auto buf = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t held = 0;  // bytes of buf in use
  // A line longer than the room left: the buffer grows to hold it.
  const auto make_room = [&](std::size_t wanted) {
    if (wanted <= capacity) return;
    capacity = std::max(capacity * 2, wanted);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(grown.get(), buf.get(), held);
    buf = std::move(grown);
  };
  std::string decoded;  // a UTF-16 step as UTF-8
  std::optional<Utf16Decoder> utf16;
  bool first = true;
  std::uint64_t line_number = 1;
  for (;;) {
    if (stop.stop_requested()) return;
    make_room(held + step);
    char* fresh_at = buf.get() + held;
    const ssize_t n = ::read(fd.get(), fresh_at, step);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const bool eof = n == 0;
    std::string_view fresh(fresh_at, static_cast<std::size_t>(n));
    if (first) {
      first = false;
      if (fresh.substr(0, 3) == "\xEF\xBB\xBF") {
        fresh.remove_prefix(3);
      } else if (fresh.substr(0, 2) == "\xFF\xFE" || fresh.substr(0, 2) == "\xFE\xFF") {
        utf16.emplace(fresh[0] == '\xFE');
        fresh.remove_prefix(2);
      }
    }
    const std::size_t old = held;
    if (utf16) {
      decoded.clear();
      utf16->decode(fresh, decoded);
      if (eof) utf16->finish(decoded);
      make_room(held + decoded.size());
      std::memcpy(buf.get() + held, decoded.data(), decoded.size());
      held += decoded.size();
    } else {
      if (fresh.data() != fresh_at) std::memmove(fresh_at, fresh.data(), fresh.size());
      held += fresh.size();
    }
    if (std::memchr(buf.get() + old, '\0', held - old) != nullptr) return;
    std::size_t end = held;
    if (!eof) {
      const void* last = ::memrchr(buf.get(), '\n', held);
      if (last == nullptr) continue;  // a step ends on a whole line
      end = static_cast<std::size_t>(static_cast<const char*>(last) - buf.get()) + 1;
    }
    if (!search_region(std::string_view(buf.get(), end), matcher, limit, line_number, out)) return;
    if (eof) return;
    std::memmove(buf.get(), buf.get() + end, held - end);
    held -= end;
  }
}

std::vector<TextHit> search_text(const TextSearch& search) {
  std::vector<TextHit> results;
  const std::size_t limit = static_cast<std::size_t>(
      std::min<std::uint64_t>(search.limit, std::numeric_limits<std::size_t>::max()));
  const LiteralMatcher& matcher = *search.matcher;
  if (limit == 0 || matcher.matches_nothing()) return results;

  if (search.threads <= 1) {
    std::vector<LineHit> hits;
    walk(search.root, search.walk, [&](const WalkItem& item) {
      if (item.error != 0 || item.kind == EntryKind::kDir) return true;
      if (results.size() >= limit) return false;
      hits.clear();
      search_file(item.path, matcher, limit - results.size(), hits);
      if (!hits.empty()) {
        const std::string path = runtime::lossy_utf8(item.path);
        const bool non_utf8 = !runtime::is_utf8(item.path);
        for (auto& h : hits) results.push_back(TextHit{path, h.line_number, std::move(h.text), non_utf8});
      }
      return results.size() < limit;
    });
    return results;
  }

  // The walk hands files to the searchers in order; each file's hits are
  // taken into the answer in walk order, so the answer does not depend on
  // which searcher finishes first. The searcher that completes the answer
  // stops the others, even in the middle of a file: a huge file further on
  // is never read to its end for hits that could not be used.
  struct Slot {
    std::string path;
    std::vector<LineHit> hits;
    bool done = false;
  };
  struct Shared {
    std::mutex m;
    std::condition_variable work_cv;
    std::condition_variable done_cv;
    std::deque<Slot> slots;  // from index `base` on
    std::size_t base = 0;
    std::size_t next = 0;  // first slot no searcher took
    bool walk_done = false;
    unsigned running = 0;
    std::vector<TextHit> results;
    std::size_t limit = 0;
    std::stop_source stop;  // requested once `results` is complete

    // Moves finished slots from the front into the answer. Holds `m`.
    void commit() {
      while (!slots.empty() && slots.front().done && !stop.stop_requested()) {
        Slot& s = slots.front();
        if (!s.hits.empty()) {
          const std::string path = runtime::lossy_utf8(s.path);
          const bool non_utf8 = !runtime::is_utf8(s.path);
          for (auto& h : s.hits) {
            if (results.size() >= limit) break;
            results.push_back(TextHit{path, h.line_number, std::move(h.text), non_utf8});
          }
        }
        slots.pop_front();
        ++base;
        if (results.size() >= limit) stop.request_stop();
      }
      if (stop.stop_requested()) work_cv.notify_all();
      done_cv.notify_all();
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->limit = limit;

  const auto matcher_keep = search.matcher;
  for (unsigned i = 0; i < search.threads; ++i) {
    {
      std::lock_guard lk(shared->m);
      ++shared->running;
    }
    runtime::blocking_pool()->spawn([shared, matcher_keep] {
      std::unique_lock lk(shared->m);
      const auto stop = shared->stop.get_token();
      for (;;) {
        shared->work_cv.wait(lk, [&] {
          return stop.stop_requested() || shared->walk_done ||
                 shared->next < shared->base + shared->slots.size();
        });
        if (stop.stop_requested()) break;
        if (shared->next >= shared->base + shared->slots.size()) {
          if (shared->walk_done) break;
          continue;
        }
        Slot& slot = shared->slots[shared->next - shared->base];
        ++shared->next;
        // Hits already in the answer come before this file's.
        const std::size_t wanted = shared->limit - shared->results.size();
        lk.unlock();
        std::vector<LineHit> hits;
        search_file(slot.path, *matcher_keep, wanted, hits, stop);
        lk.lock();
        slot.hits = std::move(hits);
        slot.done = true;
        shared->commit();
      }
      --shared->running;
      shared->done_cv.notify_all();
    });
  }

  walk(search.root, search.walk, [&](const WalkItem& item) {
    if (item.error != 0 || item.kind == EntryKind::kDir) return true;
    std::unique_lock lk(shared->m);
    shared->done_cv.wait(lk, [&] {
      return shared->stop.stop_requested() || shared->slots.size() < kMaxQueuedFiles;
    });
    if (shared->stop.stop_requested()) return false;
    shared->slots.push_back(Slot{item.path, {}, false});
    shared->work_cv.notify_one();
    return true;
  });

  std::unique_lock lk(shared->m);
  shared->walk_done = true;
  shared->work_cv.notify_all();
  shared->done_cv.wait(lk, [&] { return shared->stop.stop_requested() || shared->slots.empty(); });
  shared->stop.request_stop();
  shared->work_cv.notify_all();
  shared->done_cv.wait(lk, [&] { return shared->running == 0; });
  return std::move(shared->results);
}

}  // namespace quorvane::search
