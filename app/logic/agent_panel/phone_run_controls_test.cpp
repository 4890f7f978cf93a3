/*
 * Checks which conversation a phone's requests reach after `sync_phone_run_controls` has run. Each
 * test puts conversations into a panel, syncs, records requests on the hub as a phone would send
 * them, and then looks at the conversation's own steer inbox, cancel flag or operator channel. The
 * sync has to be repeated after each change to the panel, since the hub keeps the handles it was
 * last given.
 */
#include "agent_panel/phone_run_controls.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/phone_inbox.hpp"

namespace mossvane {
namespace {

namespace cf = client_frame;

// Both fields are needed: the sync clears the hub's handles when `running` is false or `run_id` is
// 0.
LiveSession running_session() {
  LiveSession s = new_live_session(1);
  s.running = true;
  s.run_id = next_run_id();
  return s;
}

// What an answer to `question_id` does to `channel`: whether it arrived.
bool answer_reaches(AgentPanel& panel, const std::shared_ptr<OperatorChannel>& channel,
                    const std::string& question_id) {
  record_phone_request(*panel.remote_hub, ClientFrame(cf::Answer{question_id, "yes"}));
  auto taken = channel->take();
  return taken && taken->text == "yes";
}

class PhoneRunControls : public ::testing::Test {
 protected:
  PhoneRunControls() { panel.remote_hub = hub; }
  // The test keeps its own pointer to the hub, so it can take the panel's away and still record
  // requests.
  std::shared_ptr<RemoteHub> hub = std::make_shared<RemoteHub>();
  AgentPanel panel;
};

TEST_F(PhoneRunControls, TheConversationInFrontTakesSteeringAndCancel) {
  panel.session = running_session();
  sync_phone_run_controls(panel);
  record_phone_request(*hub, ClientFrame(cf::Steer{"go left"}));
  record_phone_request(*hub, ClientFrame(cf::Cancel{}));
  EXPECT_EQ(panel.session.steer_inbox->take_texts(), (std::vector<std::string>{"go left"}));
  EXPECT_TRUE(panel.session.cancel->load());

  // Another conversation comes to the front, without a run: nothing of the
  // earlier one is reachable any more.
  LiveSession earlier = std::move(panel.session);
  // The request above left the flag set. Cleared here, it can become true again only if the next
  // cancel still reaches the earlier run.
  earlier.cancel->store(false);
  panel.session = new_live_session(2);
  sync_phone_run_controls(panel);
  record_phone_request(*hub, ClientFrame(cf::Steer{"go right"}));
  record_phone_request(*hub, ClientFrame(cf::Cancel{}));
  EXPECT_TRUE(earlier.steer_inbox->take_texts().empty());
  EXPECT_FALSE(earlier.cancel->load());
  EXPECT_FALSE(panel.session.cancel->load());

  // Its first run is installed as soon as it starts.
  panel.session.running = true;
  // A fresh id as well as `running`, since the sync treats id 0 as no run.
  panel.session.run_id = next_run_id();
  sync_phone_run_controls(panel);
  record_phone_request(*hub, ClientFrame(cf::Cancel{}));
  EXPECT_TRUE(panel.session.cancel->load());

  // A run that ended takes nothing.
  panel.session.running = false;
  // Cleared so that the last check sees the new request and not the cancel before it.
  panel.session.cancel->store(false);
  sync_phone_run_controls(panel);
  record_phone_request(*hub, ClientFrame(cf::Cancel{}));
  EXPECT_FALSE(panel.session.cancel->load());
}

TEST_F(PhoneRunControls, AnswersFindTheConversationThatAsked) {
  panel.session = running_session();
  panel.session.operator_channel->open("q-front", {"yes", "no"});
  LiveSession background = running_session();
  background.operator_channel->open("q-back", {});
  panel.background_sessions.push_back(std::move(background));
  ParkedProject parked;
  parked.session = running_session();
  parked.session.operator_channel->open("q-parked", {});
  panel.parked_projects.push_back(std::move(parked));
  // The questions are opened before this call because the sync registers a channel under the
  // question it finds open.
  sync_phone_run_controls(panel);

  EXPECT_TRUE(answer_reaches(panel, panel.background_sessions[0].operator_channel, "q-back"));
  EXPECT_TRUE(answer_reaches(panel, panel.parked_projects[0].session.operator_channel, "q-parked"));
  // The background channel's own answer was taken above, so a "yes" found here would be a
  // misrouted one.
  EXPECT_FALSE(answer_reaches(panel, panel.background_sessions[0].operator_channel, "q-front"));
  EXPECT_TRUE(answer_reaches(panel, panel.session.operator_channel, "q-front"));
  // Without an id the answer goes to the conversation in front.
  EXPECT_TRUE(answer_reaches(panel, panel.session.operator_channel, ""));
}

TEST_F(PhoneRunControls, WithoutAHubNothingHappens) {
  panel.remote_hub = nullptr;
  // The session has a run, so the missing hub is the one thing that keeps the cancel from it.
  panel.session = running_session();
  sync_phone_run_controls(panel);
  record_phone_request(*hub, ClientFrame(cf::Cancel{}));
  EXPECT_FALSE(panel.session.cancel->load());
}

}  // namespace
}  // namespace mossvane
