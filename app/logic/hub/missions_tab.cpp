#include "hub/missions_tab.hpp"

#include <utility>

#include "hub/campaign_delete_job.hpp"

namespace mossvane {

namespace fs = std::filesystem;

void finish_campaign_delete(BoardState& board, const BoardJobs& jobs, const fs::path& root, bool confirmed) {
  if (confirmed && board.pending_campaign_delete) {
    const std::string id = board.pending_campaign_delete->first;
    (void)jobs.start([root, id, jobs] {
      std::optional<std::string> error = delete_campaign_now(root, id).error;
      jobs.hand_back([root, error = std::move(error), jobs](BoardState& b) mutable {
        if (error) b.error = std::move(error);
        b.reload_again = true;
        reload_board(b, jobs, root);
      });
      if (jobs.waker) jobs.waker->request_repaint();
    });
  }
  board.pending_campaign_delete.reset();
}

}  // namespace mossvane
