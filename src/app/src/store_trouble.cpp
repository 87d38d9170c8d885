/*
 * Sorts a failure to open a store file into a kind, words it for the user and carries out the
 * user's answer. classify_store_error makes the StoreTrouble that the other functions take;
 * store_question words it with the choices, unanswered_store_message words it for when the file
 * stays, and act_on_store_answer renames the file if that was chosen.
 */
#include "app/store_trouble.hpp"

#include "db/move_aside.hpp"
#include "db/sqlite.hpp"

namespace quorvane::app {
namespace {

bool no_access(int code) {
  // SQLite's primary codes for a permission refused, a read-only file, a
  // file it cannot open, an authorization denied.
  const int primary = code & 0xff;
  // Extended codes hold the primary one in their low byte: 1032 is 4 * 256 + 8 and so counts as 8,
  // the read-only file.
  return primary == 3 || primary == 8 || primary == 14 || primary == 23;
}

std::string what_is_wrong(const StoreTrouble& t) {
  const std::string file = t.file.string();
  switch (t.kind) {
    case StoreTroubleKind::kDamaged:
      return "The file " + file +
             " is damaged: it is not a database Quorvane can read. It may have been cut short or "
             "overwritten (" +
             t.cause + ").";
    case StoreTroubleKind::kNewerBuild:
      return "The file " + file +
             " was written by a newer version of Quorvane, which this version cannot read (" +
             t.cause + "). Install the newer version to go on with it.";
    case StoreTroubleKind::kNoAccess:
      return "The file " + file + " cannot be read or written (" + t.cause +
             "). Check its owner and permissions, and those of its folder.";
    case StoreTroubleKind::kOther:
      break;
  }
  return "The file " + file + " cannot be opened (" + t.cause + ").";
}

// Both the offer and the act ask this, so a kMoveAside answer cannot move a file for which moving
// was not offered.
bool can_move_aside(StoreTroubleKind kind) { return kind != StoreTroubleKind::kOther; }

}  // namespace

StoreTrouble classify_store_error(const std::filesystem::path& file, const db::DbError& error) {
  StoreTrouble t{StoreTroubleKind::kOther, file, error.display()};
  // The first test that fits decides, so an error that reports a newer schema is kNewerBuild
  // whatever its SQLite code says.
  if (error.schema_too_new())
    t.kind = StoreTroubleKind::kNewerBuild;
  else if (db::sqlite::SqliteError::is_damage(error.sqlite_code()))
    t.kind = StoreTroubleKind::kDamaged;
  else if (error.kind() == db::DbError::Kind::kIo || no_access(error.sqlite_code()))
    t.kind = StoreTroubleKind::kNoAccess;
  return t;
}

StoreQuestion store_question(const StoreTrouble& trouble) {
  StoreQuestion q;
  q.can_move_aside = can_move_aside(trouble.kind);
  q.message = what_is_wrong(trouble);
  if (q.can_move_aside)
    q.message +=
        "\n\n" + std::string(kMoveAsideButton) + ": the file is renamed to " +
        trouble.file.filename().string() +
        ".damaged- and the time, in the same folder, and Quorvane starts with a new, empty one "
        "(projects, settings and chats start anew). " +
        std::string(kQuitButton) + ": the file is left as it is.";
  return q;
}

std::string unanswered_store_message(const StoreTrouble& trouble, bool user_answered) {
  std::string text = what_is_wrong(trouble) + " It was left as it is.";
  // A user who has already answered is not told how to be asked.
  if (can_move_aside(trouble.kind) && !user_answered)
    text +=
        " Start Quorvane in a desktop session to be asked whether to move it aside, or move it "
        "away yourself.";
  return text;
}

Result<std::optional<std::filesystem::path>> act_on_store_answer(const StoreTrouble& trouble,
                                                                 StoreAnswer answer,
                                                                 runtime::UtcTime now) {
  // An empty optional means nothing was moved, a path is the file's new place, and an error means
  // the move itself failed.
  if (answer != StoreAnswer::kMoveAside || !can_move_aside(trouble.kind)) return std::nullopt;
  auto moved = db::move_damaged_aside(trouble.file, now);
  if (!moved) return tl::unexpected(moved.error());
  return std::optional<std::filesystem::path>(std::move(*moved));
}

}  // namespace quorvane::app
