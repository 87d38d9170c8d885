// The seam to the terminal sessions: until their manager is registered in
// AppState, no pane is known, so the metrics and ports answer {} and a write
// is refused as for an unknown pane.
#include "commands/process.hpp"

namespace quorvane::commands {
namespace {

class NoSessionPanes final : public SessionPanes {
 public:
  std::vector<PaneShell> shells(const std::vector<std::string>&) override { return {}; }
  command_history::Echo echo(std::string_view) override { return command_history::Echo::kOn; }
  Result<void> write(std::string_view pane_id, std::string_view) override {
    return fail("Unknown session: " + std::string(pane_id));
  }
};

}  // namespace

std::shared_ptr<SessionPanes> session_panes(app::AppState&) {
  return std::make_shared<NoSessionPanes>();
}

}  // namespace quorvane::commands
