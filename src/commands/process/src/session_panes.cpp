// The seam to the terminal sessions: the session manager of AppState.
#include "app/session_manager.hpp"
#include "commands/process.hpp"

namespace quorvane::commands {
namespace {

class ManagerPanes final : public SessionPanes {
 public:
  explicit ManagerPanes(std::shared_ptr<app::SessionManager> sessions) : sessions_(std::move(sessions)) {}

  std::vector<PaneShell> shells(const std::vector<std::string>& pane_ids) override {
    std::vector<PaneShell> out;
    if (!sessions_) return out;
    for (auto& s : sessions_->shells(pane_ids)) out.push_back(PaneShell{std::move(s.pane_id), s.pid, s.reaped});
    return out;
  }
  // A terminal that cannot say whether it echoes is taken as not echoing,
  // so what is typed there stays out of the history.
  command_history::Typing typing(std::string_view pane_id) override {
    return !sessions_ || sessions_->input_hidden(std::string(pane_id)) ? command_history::Typing::kHidden
                                                                        : command_history::Typing::kShown;
  }
  Result<void> write(std::string_view pane_id, std::string_view bytes) override {
    if (!sessions_) return fail("Unknown session: " + std::string(pane_id));
    return sessions_->write_session(std::string(pane_id),
                                    {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  }

 private:
  std::shared_ptr<app::SessionManager> sessions_;
};

}  // namespace

std::shared_ptr<SessionPanes> session_panes(app::AppState& state) {
  return std::make_shared<ManagerPanes>(state.sessions);
}

}  // namespace quorvane::commands
