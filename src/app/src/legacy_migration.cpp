/*
 * Brings data from two older folders into the current data folder. plan_legacy_moves only looks,
 * and lists what exists in an old place and has nothing in the new one; run_legacy_moves then
 * carries the list out. Each move is tried as a rename first and as a copy when that fails, and a
 * failed move is logged without stopping the next. A copied source is left where it was.
 */
#include "app/legacy_migration.hpp"

#include <array>
#include <string>

#include "log/log.hpp"

namespace quorvane::app {
namespace fs = std::filesystem;

namespace {

spdlog::logger& logger() { return log::get("quorvane_lib::legacy_migration"); }

// A path exists when its metadata can be read (links followed).
bool exists_following(const fs::path& p) {
  std::error_code ec;
  // Any error counts as absent, a folder that may not be searched included, so such a source is
  // not planned.
  return fs::status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Anything at all stands at `p`, a dangling link included, or it cannot be
// told: never replace it.
bool occupied(const fs::path& p) {
  std::error_code ec;
  // The link itself is examined, not its target. An error other than a missing path gives a type
  // different from not_found, and so counts as occupied.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// Appends to the full name, so local.db becomes local.db-wal; the extension is not replaced.
fs::path with_suffix(const fs::path& p, const char* suffix) { return fs::path(p.string() + suffix); }

// SQLite keeps its write-ahead log and shared-memory index beside the database under these
// suffixes. The log can hold committed changes that the main file lacks, so it must travel along.
constexpr std::array<const char*, 2> kDatabaseCompanions{"-wal", "-shm"};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Copies `move` under temporary names and renames it into place once the
// copy is whole; on failure nothing that counts as migrated is left.
std::error_code copy_into_place(const LegacyMove& move) {
  // The temporary name is in the destination's own folder, so the final rename stays within one
  // file system and shows either nothing or the whole copy.
  const fs::path temp = with_suffix(move.destination, ".migrating");
  // An interrupted earlier run may have left a partial copy here.
  remove_quietly(temp);
  std::vector<fs::path> placed;  // companions already in their final place
  // Only companions placed by this call are removed; one that already stood at the destination is
  // not in the list.
  auto undo = [&] {
    remove_quietly(temp);
    for (const auto& p : placed) remove_quietly(p);
  };
  if (move.database) {
    for (const char* suffix : kDatabaseCompanions) {
      const fs::path from = with_suffix(move.source, suffix);
      if (!occupied(from)) continue;
      const fs::path to = with_suffix(move.destination, suffix);
      const fs::path to_temp = with_suffix(to, ".migrating");
      remove_quietly(to_temp);
      if (auto ec = copy_dir_recursive(from, to_temp)) {
        remove_quietly(to_temp);
        undo();
        return ec;
      }
      std::error_code ec;
      if (occupied(to)) {
        remove_quietly(to_temp);
        continue;  // never replaced
      }
      fs::rename(to_temp, to, ec);
      if (ec) {
        remove_quietly(to_temp);
        undo();
        return ec;
      }
      placed.push_back(to);
    }
  }
  // The main file comes last. Its presence at the destination is what makes the planner skip a
  // move, so an interruption before the rename below lets the next run plan it again.
  if (auto ec = copy_dir_recursive(move.source, temp)) {
    undo();
    return ec;
  }
  std::error_code ec;
  fs::rename(temp, move.destination, ec);
  if (ec) undo();
  return ec;
}

// Renames `move`, its companions first so the database never arrives
// without its log. Undoes the companions when the main rename fails.
std::error_code rename_into_place(const LegacyMove& move) {
  std::vector<std::pair<fs::path, fs::path>> done;
  std::error_code ec;
  if (move.database) {
    for (const char* suffix : kDatabaseCompanions) {
      const fs::path from = with_suffix(move.source, suffix), to = with_suffix(move.destination, suffix);
      if (!occupied(from) || occupied(to)) continue;
      fs::rename(from, to, ec);
      // The error stays set, which skips the main rename and starts the undo below.
      if (ec) break;
      done.emplace_back(from, to);
    }
  }
  if (!ec) fs::rename(move.source, move.destination, ec);
  if (ec) {
    std::error_code ignored;
    // Uses its own error code, so the caller still gets the first cause.
    for (const auto& [from, to] : done) fs::rename(to, from, ignored);
  }
  return ec;
}

}  // namespace

std::vector<LegacyMove> plan_legacy_moves(const fs::path& data_dir, const fs::path& first_legacy,
                                          const fs::path& second_legacy) {
  struct Candidate {
    const fs::path* base;
    const char* name;
    bool database;
  };
  const Candidate candidates[] = {{&first_legacy, "local.db", true},
                                  {&second_legacy, "command-history.sqlite", true},
                                  {&second_legacy, "terminal-history", false}};
  std::vector<LegacyMove> moves;
  for (const auto& c : candidates) {
    // An empty base means there is no such old folder; joining it would give a path relative to
    // the working directory.
    if (c.base->empty()) continue;
    const fs::path source = *c.base / c.name, destination = data_dir / c.name;
    if (!exists_following(source)) continue;
    if (occupied(destination)) {
      logger().debug("[migration] skipping {} -> {}: destination already exists", source.string(), destination.string());
      continue;
    }
    moves.push_back(LegacyMove{source, destination, c.database});
  }
  return moves;
}

void run_legacy_moves(const std::vector<LegacyMove>& moves) {
  for (const auto& move : moves) {
    std::error_code ec;
    // The result is not checked, because a missing parent makes the rename fail and that error is
    // reported.
    fs::create_directories(move.destination.parent_path(), ec);
    ec = rename_into_place(move);
    if (!ec) {
      logger().info("[migration] moved {} -> {}", move.source.string(), move.destination.string());
      continue;
    }
    // A rename cannot cross file systems, the usual case where copying still works.
    logger().warn("[migration] rename failed ({}), copying instead", ec.message());
    if (auto copy_ec = copy_into_place(move))
      logger().error("[migration] copy {} -> {} failed: {}; keeping legacy data in place", move.source.string(),
                     move.destination.string(), copy_ec.message());
  }
}

// Stops at the first error and leaves what it has copied so far; copy_into_place clears that away.
std::error_code copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  std::error_code ec;
  const auto st = fs::symlink_status(source, ec);
  if (ec) return ec;
  // Links are copied as links and tested before folders, so the walk never follows one out of the
  // tree or round a loop.
  if (fs::is_symlink(st)) {
    fs::copy_symlink(source, destination, ec);
    return ec;
  }
  if (fs::is_directory(st)) {
    fs::create_directories(destination, ec);
    if (ec) return ec;
    fs::directory_iterator it(source, ec);
    if (ec) return ec;
    for (const fs::directory_iterator end; it != end;) {
      if (auto err = copy_dir_recursive(it->path(), destination / it->path().filename())) return err;
      // The plain ++ would throw on a read error. A failed increment also turns the iterator into
      // the end, so the code must be checked before the loop condition would take it for a normal
      // finish.
      it.increment(ec);
      if (ec) return ec;
    }
    return {};
  }
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  return ec;
}

}  // namespace quorvane::app
