// `mossvane-headless campaign` and `mossvane-headless mission`: campaigns
// and mission completion of a workspace from the command line (list, create
// from a draft file, advance, ship; complete a mission with its outcome
// credit and the campaign follow-up).
#pragma once

namespace mossvane::headless {

extern const char* const kCampaignUsage;

// Exit 0 on success, 1 when the operation failed (its text on standard
// error), 2 on a usage error.
int run_campaign_command(int argc, char** argv);
int run_mission_command(int argc, char** argv);

}  // namespace mossvane::headless
