/*
 * Offers a newer release when the data cannot be opened by this build. It builds the updater,
 * checks the feed, asks the user and installs, logging whichever step fails. Each path returns 1,
 * a successful install included, so the result does not tell whether anything was installed.
 */
#include "app/required_update.hpp"

#include "log/log.hpp"

namespace quorvane::app {

int required_update_gate(const UpdaterConfig& config, const std::string& reason,
                         const AskInstall& ask) {
  auto& logger = log::get("quorvane_lib");
  logger.error("[setup] {}; a required update may be available", reason);
  auto updater = Updater::build(config);
  if (!updater) {
    logger.error("[setup] updater unavailable: {}", updater.error().text);
    return 1;
  }
  auto found = updater->check();
  if (!found) {
    logger.error("[setup] failed to check for update: {}", found.error().text);
    return 1;
  }
  if (!*found) {
    logger.error("[setup] no update available before exit");
    return 1;
  }
  const auto& release = **found;
  const std::string message = "Quorvane " + release.version + " is required to open your data (" +
                              reason + "). Install it now?";
  // An empty callback counts as a refusal; calling it would throw.
  if (!ask || !ask("Update required", message)) {
    logger.info("[setup] user declined required update");
    return 1;
  }
  if (auto installed = updater->download_and_install(release); !installed)
    logger.error("[setup] failed to install required update: {}", installed.error().text);
  return 1;
}

}  // namespace quorvane::app
