#pragma once
// What start-up does when local.db cannot be opened. Nothing of the user's
// is changed without their word: the window asks (a question with the
// texts below), and the only other answer than quitting is to move the
// file aside, beside itself, and start with a fresh one. Where nobody can
// answer (the headless host, the window under automation) start-up ends
// with the text on standard error and the file as it was.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/error.hpp"
#include "runtime/result.hpp"
#include "runtime/time.hpp"

namespace quorvane::app {

enum class StoreTroubleKind {
  kDamaged,     // not a database SQLite can read: garbage, cut short
  kNewerBuild,  // migrated by a newer build
  kNoAccess,    // the file or its folder may not be read or written
  kOther,       // anything else (locked by another program, a full disk): only quitting helps
};

struct StoreTrouble {
  StoreTroubleKind kind = StoreTroubleKind::kOther;
  std::filesystem::path file;
  std::string cause;  // the database's own error text
};

StoreTrouble classify_store_error(const std::filesystem::path& file, const db::DbError& error);

inline constexpr std::string_view kStoreQuestionTitle = "Quorvane cannot open its data";
inline constexpr std::string_view kMoveAsideButton = "Move Aside and Start Fresh";
inline constexpr std::string_view kQuitButton = "Quit";

struct StoreQuestion {
  std::string message;  // names the file and says what is wrong, then what each answer does
  bool can_move_aside = false;
};

StoreQuestion store_question(const StoreTrouble& trouble);

// For standard error once start-up ends over the file: what is wrong and
// that the file was left as it is; where nobody could be asked, also how to
// go on (the user who answered Quit knows).
std::string unanswered_store_message(const StoreTrouble& trouble, bool user_answered = false);

enum class StoreAnswer { kQuit, kMoveAside };
using AskAboutStore = std::function<StoreAnswer(const StoreTrouble&)>;

// Carries the answer out. kQuit changes nothing and gives no path; kMoveAside
// moves the file and its log aside and gives their new name (an answer to
// move a file that may not be moved is taken as kQuit). Fails with the
// reason the file could not be moved; it is then where it was.
Result<std::optional<std::filesystem::path>> act_on_store_answer(
    const StoreTrouble& trouble, StoreAnswer answer, runtime::UtcTime now = runtime::utc_now());

}  // namespace quorvane::app
