/*
 * Checks the commit graph panel from its pure layout, list and hover rules up to background jobs
 * run against real git repositories and a loopback avatar server. Tests of the pure rules fill or
 * pass in state by hand and read the result at once. Job tests lend the services and point the
 * state at a repository first, then make a request, and read the state only after the worker's
 * results have been applied to it. Avatar tests skip git: they configure the server, switch
 * avatars on and feed a loaded history straight to the message handler, which queues the
 * downloads.
 */
#include "source_control/graph_panel.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "base/hash.hpp"
#include "git_repo.hpp"
#include "loopback_http_server.hpp"
#include "platform/image_test_support.hpp"
#include "source_control/scm_test_support.hpp"

namespace mossvane {
namespace {

using testing::GitTestRepo;
using testing::LoopbackHttpServer;
using testing::RecordedRequest;
using testing::ScmPanel;
using testing::ScriptedResponse;

// Hash and parents alone shape the graph. The address and body matter to the avatar tests, since a
// body can name co-authors whose pictures are wanted too.
CommitRecord commit(std::string hash, std::vector<std::string> parents, std::string email = "a@example.com",
                    std::string body = {}) {
  CommitRecord c;
  c.hash = std::move(hash);
  c.parents = std::move(parents);
  c.author_name = "A";
  c.author_email = std::move(email);
  c.subject = "s";
  c.body = std::move(body);
  return c;
}

// Fills the rows and lane count without a worker job and leaves the rest of the state as it was,
// so a test can set the expanded commit and file cache separately.
void load_graph(SourceControlState& state, const std::vector<CommitRecord>& commits) {
  CommitGraph graph = build_commit_graph(commits);
  state.graph_rows = std::move(graph.rows);
  state.graph_lane_count = graph.lane_count;
}

TEST(GraphPanelRules, HeightsFollowTheSpaceBelowTheTopPart) {
  // With 600 points and no drag the panel takes the preferred 300. A drag is clamped to the range,
  // so 1000 becomes 528 and 10 becomes 90.
  const GraphPanelHeights roomy = graph_panel_heights(600);
  EXPECT_EQ(roomy.preferred, 300);
  EXPECT_EQ(roomy.largest, 528);
  EXPECT_EQ(roomy.smallest, 90);
  EXPECT_EQ(graph_panel_height(std::nullopt, 600), 300);
  EXPECT_EQ(graph_panel_height(1000.0f, 600), 528);
  EXPECT_EQ(graph_panel_height(10.0f, 600), 90);
  // No drag, a drag of 20 and a drag of 500 all end at 90, so the smallest height wins when space
  // is short.
  for (const std::optional<float> drag :
       {std::optional<float>(), std::optional<float>(20), std::optional<float>(500)})
    EXPECT_EQ(graph_panel_height(drag, 150), 90) << "150 points leave no room to drag";
}

TEST(GraphPanelRules, LaneColumnIsCappedAtFourLanes) {
  // No lanes takes the width of one, 15. Each further lane adds 11, so two give 26 and four give
  // 15 + 3 * 11 = 48, where nine lanes stay as well.
  const std::pair<std::uint32_t, float> rows[] = {{0, 15}, {1, 15}, {2, 26}, {4, 48}, {9, 48}};
  for (const auto& [lanes, width] : rows) EXPECT_EQ(graph_lane_column_width(lanes), width) << lanes;
}

TEST(GraphPanelRules, TheExpandedCommitListsItsFiles) {
  SourceControlState state;
  EXPECT_TRUE(build_graph_list(state).empty()) << "no history yet";
  load_graph(state, {commit("c2", {"c1"}), commit("c1", {})});
  using K = GraphListItem::Kind;
  // Rebuilds the list on each call, so every check below sees the state as the line before left
  // it.
  const auto kinds = [&] {
    std::vector<K> out;
    for (const GraphListItem& item : build_graph_list(state)) out.push_back(item.kind);
    return out;
  };
  EXPECT_EQ(kinds(), (std::vector<K>{K::Commit, K::Commit}));
  // An expanded commit with no cache entry reads as loading. The placeholder sits directly under
  // c2 and pushes c1 down.
  state.expanded_commit = "c2";
  EXPECT_EQ(kinds(), (std::vector<K>{K::Commit, K::FilesLoading, K::Commit})) << "no entry yet";
  // A cache entry holds either a file list or an error text. An empty list means the read finished
  // and found nothing, which must not look like loading.
  state.commit_files_cache["c2"] = std::vector<CommitFileChange>{};
  EXPECT_EQ(kinds(), (std::vector<K>{K::Commit, K::NoFiles, K::Commit}));
  state.commit_files_cache["c2"] = std::string("bad object");
  const std::vector<GraphListItem> failed = build_graph_list(state);
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_EQ(failed[1].kind, K::FilesError);
  // The item carries the message by pointer, so it is read here, before the cache entry gets a new
  // value below.
  ASSERT_NE(failed[1].error, nullptr);
  EXPECT_EQ(*failed[1].error, "bad object");

  std::vector<CommitFileChange> files;
  // One file more than the 80 that get rows: f0 to f79 are listed and f80 is only counted.
  for (int i = 0; i < 81; ++i) files.push_back({"M", "f" + std::to_string(i), std::nullopt});
  state.commit_files_cache["c2"] = files;
  const std::vector<GraphListItem> many = build_graph_list(state);
  // c2 is item 0, its files are items 1 to 80, the remainder line is 81 and c1 is 82. File names
  // count from 0, so item 80 is f79.
  ASSERT_EQ(many.size(), 1u + 80u + 1u + 1u);
  ASSERT_NE(many[80].file, nullptr);
  EXPECT_EQ(many[80].file->path, "f79");
  EXPECT_EQ(many[81].kind, K::MoreFiles);
  EXPECT_EQ(many[81].more, 1u);
  // The row is the commit's index in the graph, not the position in this list: the remainder line
  // belongs to c2 at row 0, and c1 is row 1 although it is item 82.
  EXPECT_EQ(many[81].row, 0u);
  EXPECT_EQ(many[82].kind, K::Commit);
  EXPECT_EQ(many[82].row, 1u);
}

TEST(GraphPanelRules, TheCardLingersTenFramesAfterThePointerLeaves) {
  GraphHover remembered;
  // Row 2 at height 140 with no linger frames yet; the step after drawing fills them in.
  const std::optional<GraphHover> over = GraphHover{2, 140.0f, 0};
  // Hovered: shown, and remembered at full strength.
  std::optional<GraphHover> shown = graph_hover_to_show(remembered, over, 5);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->index, std::optional<std::size_t>(2));
  // Each frame takes two steps: decide what to show, then store what to remember for the next
  // frame. The flags tell whether the pointer is over a row and whether it is over the card.
  remembered = graph_hover_after_card(*shown, true, false);
  EXPECT_EQ(remembered.linger, kHoverLingerFrames);

  // On the card: it stays however long the pointer rests there.
  for (int i = 0; i < 30; ++i) {
    // Thirty frames is longer than the linger time, so a count that ran down while the pointer was
    // on the card would fail the assertion.
    shown = graph_hover_to_show(remembered, std::nullopt, 5);
    ASSERT_TRUE(shown);
    remembered = graph_hover_after_card(*shown, false, true);
  }
  // Off both: ten more frames with the card, then none.
  int frames = 0;
  // The full linger count is left at this point, so the card is drawn that many times more and the
  // loop then ends by itself.
  while ((shown = graph_hover_to_show(remembered, std::nullopt, 5))) {
    EXPECT_EQ(shown->y, 140.0f);
    remembered = graph_hover_after_card(*shown, false, false);
    // Stops the test if the countdown never reaches its end.
    ASSERT_LT(++frames, 100);
  }
  EXPECT_EQ(frames, kHoverLingerFrames);
  // The last frame clears the row and height too, not just the count, so nothing old can reappear.
  EXPECT_EQ(remembered, GraphHover{});

  // A remembered row that a new history no longer has shows nothing.
  EXPECT_FALSE(graph_hover_to_show(GraphHover{7, 0, 5}, std::nullopt, 5));
}

TEST(GraphPanelClicks, ExpandCollapseAndTheFilesOfACommit) {
  GitTestRepo repo;
  repo.write("a.txt", "1\n2\n3\n");
  const std::string second = repo.commit_all("second");
  ScmPanel p;
  lend_commit_graph(p.services);
  point_source_control_at(p.state, repo.path());

  request_commit_log(p.state, p.services);
  ASSERT_TRUE(p.apply_through<scm::LogLoaded>());
  ASSERT_TRUE(p.state.graph_rows);
  // The repository starts with a commit of its own, so "second" makes it two rows.
  ASSERT_EQ(p.state.graph_rows->size(), 2u);
  EXPECT_FALSE(p.state.log_loading);

  click_graph_commit(p.state, p.services, second);
  EXPECT_EQ(p.state.expanded_commit, std::optional<std::string>(second));
  // Files and statistics are separate results and may arrive in either order. Both entries can
  // exist before their values do, so the wait checks the contents as well as the keys.
  ASSERT_TRUE(p.apply_until([&] {
    auto files = p.state.commit_files_cache.find(second);
    auto stat = p.state.shortstat_cache.find(second);
    return files != p.state.commit_files_cache.end() &&
           !std::holds_alternative<CommitFilesLoading>(files->second) &&
           stat != p.state.shortstat_cache.end() && stat->second.has_value();
  }));
  EXPECT_EQ(std::get<std::vector<CommitFileChange>>(p.state.commit_files_cache[second]),
            (std::vector<CommitFileChange>{{"A", "a.txt", std::nullopt}}));
  // One file with three added lines and none removed, as a.txt was written above.
  EXPECT_EQ(*p.state.shortstat_cache[second], (CommitStat{true, 1, 3, 0}));

  // Comparing the count of started jobs before and after shows that a request was answered from
  // the cache.
  const int started = p.started();
  request_commit_stat(p.state, p.services, second);
  EXPECT_EQ(p.started(), started) << "statistics are read once";

  click_graph_commit(p.state, p.services, second);
  EXPECT_FALSE(p.state.expanded_commit) << "a second click collapses";
  click_graph_commit(p.state, p.services, second);
  EXPECT_EQ(p.started(), started) << "cached files are not read again";
}

TEST(GraphPanelClicks, AFileRowOpensAReadOnlyCompareAgainstTheFirstParent) {
  ScmPanel p;
  std::vector<bool> forced;
  // Records the force flag in place of running a diff, so the test needs no repository.
  p.services.request_file_diff = [&](SourceControlState&, bool force) { forced.push_back(force); };
  load_graph(p.state, {commit("merge", {"main1", "side1"}), commit("main1", {"root"}),
                       commit("side1", {"root"}), commit("root", {})});
  // A close still pending from earlier has to be dropped by the click, or the view would be asked
  // to open and close together.
  p.state.review_close_request = true;

  click_graph_file(p.state, p.services, "root", "README.md");
  EXPECT_TRUE(p.state.review_open_request);
  EXPECT_FALSE(p.state.review_close_request);
  EXPECT_EQ(p.state.focus, (ChangeReviewFocus{"README.md", false, "root", std::nullopt}))
      << "a root has no base";

  // The merge has two parents and the base is the first, main1, not side1.
  click_graph_file(p.state, p.services, "merge", "x.txt");
  EXPECT_EQ(p.state.focus, (ChangeReviewFocus{"x.txt", false, "merge", "main1"}));
  EXPECT_EQ(forced, (std::vector<bool>{true, true}));
}

TEST(GraphPanelJobs, AFailedLoadEndsTheLoadAndAFirstCommitThenShowsTheGraph) {
  // A repository without commits, which makes the log command fail.
  GitTestRepo repo(true);
  ScmPanel p;
  lend_commit_graph(p.services);
  point_source_control_at(p.state, repo.path());
  request_commit_log(p.state, p.services);
  request_commit_log(p.state, p.services);  // folded into one follow-up
  // Two requests give two results. The first failure leaves the loading flag set because the
  // follow-up is running, and only the second clears it.
  ASSERT_TRUE(p.apply_through<scm::LogFailed>());
  ASSERT_TRUE(p.state.error);
  EXPECT_NE(p.state.error->find("does not have any commits"), std::string::npos) << *p.state.error;
  EXPECT_TRUE(p.state.log_loading) << "the follow-up asked for meanwhile runs";
  ASSERT_TRUE(p.apply_through<scm::LogFailed>());
  EXPECT_FALSE(p.state.log_loading);
  ASSERT_TRUE(p.state.graph_rows) << "a history that never loaded counts as empty";
  EXPECT_TRUE(p.state.graph_rows->empty());

  repo.write("first.txt", "1\n");
  const std::string first = repo.commit_all("first");
  // Earlier failures do not block a new request, and its result replaces the empty history.
  request_commit_log(p.state, p.services);
  ASSERT_TRUE(p.apply_through<scm::LogLoaded>());
  ASSERT_TRUE(p.state.graph_rows);
  ASSERT_EQ(p.state.graph_rows->size(), 1u);
  EXPECT_EQ(p.state.graph_rows->front().commit.hash, first);
}

TEST(GraphPanelJobs, TheRemoteAddressOfTheOrigin) {
  GitTestRepo repo;
  repo.git({"remote", "add", "origin", "git@github.com:owner/repo.git"});
  ScmPanel p;
  lend_commit_graph(p.services);
  start_source_control(p.state, p.services, repo.path());
  // Startup brings several results, so the wait is on the value itself and not on one kind of
  // message.
  ASSERT_TRUE(p.apply_until([&] { return p.state.remote_web_url.has_value(); }));
  EXPECT_EQ(*p.state.remote_web_url, "https://github.com/owner/repo");
  // The ssh form of the address has become an https one without its .git ending. The hash is
  // simply appended: "abc" is no commit of this repository.
  EXPECT_EQ(commit_web_link(p.state, "abc"),
            std::optional<std::string>("https://github.com/owner/repo/commit/abc"));
}

// An avatar service on loopback HTTPS: every digest it knows answers with a
// PNG, "hang" digests never answer, "huge" ones are too large, the rest 404.
class AvatarService {
 public:
  // The 6 by 4 size is distinctive enough for a test to recognise the decoded picture.
  void png(const std::string& email) {
    serve(email, ScriptedResponse::text(200, testing::png_bytes(6, 4), "image/png"));
  }
  // Such a download ends only by the client's timeout, so a test using it should pass configure a
  // short one.
  void hang(const std::string& email) { serve(email, ScriptedResponse::hang_before_head()); }
  void huge(const std::string& email) {
    serve(email, ScriptedResponse::text(200, std::string(HttpClient::kAvatarImageMaxBytes + 10, 'x')));
  }
  // Answers with status 200, so a good status alone must not make a picture ready.
  void not_an_image(const std::string& email) {
    serve(email, ScriptedResponse::text(200, "<html>", "text/html"));
  }
  // The first requests wait until `count` downloads are open at once, then
  // all pass; the most seen open together is counted.
  void gate(const std::set<std::string>& emails, int count) {
    for (const std::string& email : emails) {
      server_.route("GET", path(email), [this, count](const RecordedRequest&) {
        // The lock is released while a handler waits, which lets others in to raise the count.
        // With a count of 4, three handlers wait and the fourth wakes them.
        std::unique_lock lock(mu_);
        ++open_;
        max_open_ = std::max(max_open_, open_);
        cv_.notify_all();
        // The time limit lets the test go on to its checks if too few downloads ever arrive.
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return open_ >= count || released_; });
        // Also keeps the woken handlers from waiting again: when the first of four leaves, open_
        // falls to 3 and the count alone would no longer let the others out.
        released_ = true;  // later ones pass straight through
        --open_;
        return ScriptedResponse::text(200, testing::png_bytes(2, 2), "image/png");
      });
    }
  }
  int max_open() const {
    std::lock_guard lock(mu_);
    return max_open_;
  }
  // Must run before a history is loaded, since that starts downloads. The certificate lets the
  // client accept the loopback server's TLS.
  void configure(ScmServices& services, std::chrono::milliseconds total = std::chrono::seconds(20)) const {
    services.avatars.base_url = server_.base_url();
    services.avatars.http.ca_pem = server_.ca_pem();
    services.avatars.http.timeout = total;
  }
  // Hashes the normalised address, so spellings that differ in case or outer spaces share one
  // path.
  static std::string path(const std::string& email) {
    return "/avatar/" + md5_hex(normalised_avatar_email(email));
  }
  const LoopbackHttpServer& server() const { return server_; }

 private:
  void serve(const std::string& email, ScriptedResponse r) {
    server_.route("GET", path(email), std::move(r));
  }
  LoopbackHttpServer server_{LoopbackHttpServer::Options{.tls = true}};
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // The handlers change these three fields from the server's side, so they are touched only under
  // mu_.
  int open_ = 0;
  int max_open_ = 0;
  bool released_ = false;
};

// Looks the address up exactly as spelled. An address that was never queued throws here and is not
// added as an empty entry.
AvatarState::Kind kind_of(const SourceControlState& state, const std::string& email) {
  return state.avatar_cache.at(email).kind;
}

TEST(GraphAvatars, DownloadsEndReadyOrMissing) {
  AvatarService service;
  service.png("ann@example.com");
  service.hang("hal@example.com");
  service.huge("hugo@example.com");
  service.not_an_image("page@example.com");
  ScmPanel p;
  // The short limit makes the hanging download fail quickly.
  service.configure(p.services, std::chrono::milliseconds(400));
  lend_commit_graph(p.services);
  p.state.show_commit_avatars = true;
  run_scm_worker_ops(p.state, p.services,
                     scm_message(scm::LogLoaded{
                         {commit("c5", {"c4"}, "ann@example.com"), commit("c4", {"c3"}, "hal@example.com"),
                          commit("c3", {"c2"}, "hugo@example.com"), commit("c2", {"c1"}, "page@example.com"),
                          commit("c1", {}, "nobody@example.com")}}));
  // Entries exist as soon as the history is handled, before the downloads have been applied.
  EXPECT_EQ(p.state.avatar_cache.size(), 5u);
  ASSERT_TRUE(p.apply_until([&] {
    return std::all_of(p.state.avatar_cache.begin(), p.state.avatar_cache.end(),
                       [](const auto& e) { return e.second.kind != AvatarState::Kind::Pending; });
  }));
  const AvatarState& ann = p.state.avatar_cache.at("ann@example.com");
  EXPECT_EQ(ann.kind, AvatarState::Kind::Ready);
  ASSERT_TRUE(ann.image);
  EXPECT_EQ(ann.image->width, 6);
  EXPECT_EQ(ann.image->channels, 4);
  EXPECT_EQ(ann.texture_name, "commit-avatar-" + md5_hex("ann@example.com"));
  // A timeout, an oversized body, a page instead of a picture and a 404 all end in the same state.
  for (const char* missing :
       {"hal@example.com", "hugo@example.com", "page@example.com", "nobody@example.com"})
    EXPECT_EQ(kind_of(p.state, missing), AvatarState::Kind::Missing) << missing;
  const std::vector<RecordedRequest> asked =
      service.server().requests_to(AvatarService::path("ann@example.com"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().query, "s=80&d=404");
  // Failed downloads give their slot back just as the successful one does.
  EXPECT_EQ(p.state.avatars_in_flight, 0u);
}

TEST(GraphAvatars, EachAddressIsAskedForOnce) {
  AvatarService service;
  service.png("ann@example.com");
  ScmPanel p;
  service.configure(p.services);
  lend_commit_graph(p.services);
  p.state.show_commit_avatars = true;
  // Ann appears as author twice, as co-author once and once in another spelling; Bo is both author
  // and co-author. That leaves three distinct spellings.
  const std::vector<CommitRecord> history = {
      commit("c3", {"c2"}, "ann@example.com"), commit("c2", {"c1"}, "ann@example.com"),
      commit("c1", {}, "bo@example.com",
             "Work.\n\nCo-authored-by: Ann <ann@example.com>\nCo-authored-by: Bo <bo@example.com>"),
      commit("c0", {}, "  Ann@Example.COM ")};
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogLoaded{history}));
  EXPECT_EQ(p.state.avatar_cache.size(), 3u) << "two spellings are two entries";
  ASSERT_TRUE(p.apply_until([&] {
    return std::all_of(p.state.avatar_cache.begin(), p.state.avatar_cache.end(),
                       [](const auto& e) { return e.second.kind != AvatarState::Kind::Pending; });
  }));
  EXPECT_EQ(service.server().requests_to(AvatarService::path("ann@example.com")).size(), 2u)
      << "one address for both spellings, one download each";
  // Two requests for Ann's path and one for Bo's.
  EXPECT_EQ(service.server().request_count(), 3u);
  EXPECT_EQ(kind_of(p.state, "  Ann@Example.COM "), AvatarState::Kind::Ready);
  EXPECT_EQ(p.state.avatar_cache.at("  Ann@Example.COM ").texture_name,
            p.state.avatar_cache.at("ann@example.com").texture_name);

  // A later history with the same people asks for nothing.
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogLoaded{history}));
  // Bo's address has no route and ended missing, so an address that failed is not asked for again
  // either.
  EXPECT_EQ(p.state.avatars_in_flight, 0u);
  EXPECT_EQ(service.server().request_count(), 3u);
}

TEST(GraphAvatars, SwitchedOffNothingIsFetched) {
  AvatarService service;
  ScmPanel p;
  service.configure(p.services);
  lend_commit_graph(p.services);
  // The avatar switch is left at its default here, and the history does carry an address, so only
  // the switch holds the download back.
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogLoaded{{commit("c1", {}, "ann@example.com")}}));
  EXPECT_TRUE(p.state.avatar_cache.empty());
  EXPECT_EQ(p.started(), 0);
  EXPECT_EQ(service.server().request_count(), 0u);
}

TEST(GraphAvatars, AtMostFourDownloadAtOnce) {
  AvatarService service;
  std::set<std::string> emails;
  std::vector<CommitRecord> history;
  for (int i = 0; i < 9; ++i) {
    const std::string email = "dev" + std::to_string(i) + "@example.com";
    emails.insert(email);
    history.push_back(commit("c" + std::to_string(i), {}, email));
  }
  // The first downloads wait until four are open together, so a missing
  // limit would have the rest arrive while they are still open.
  service.gate(emails, 4);
  ScmPanel p;
  service.configure(p.services);
  lend_commit_graph(p.services);
  p.state.show_commit_avatars = true;
  run_scm_worker_ops(p.state, p.services, scm_message(scm::LogLoaded{history}));
  // Read before any result is applied: of nine addresses four have started and five wait.
  EXPECT_EQ(p.state.avatars_in_flight, 4u);
  EXPECT_EQ(p.state.avatar_queue.size(), 5u);
  ASSERT_TRUE(p.apply_until([&] {
    return std::all_of(p.state.avatar_cache.begin(), p.state.avatar_cache.end(),
                       [](const auto& e) { return e.second.kind != AvatarState::Kind::Pending; });
  }));
  EXPECT_LE(service.max_open(), 4);
  // Nine requests show that the queued five were started as slots came free.
  EXPECT_EQ(service.server().request_count(), 9u);
  for (const std::string& email : emails)
    EXPECT_EQ(kind_of(p.state, email), AvatarState::Kind::Ready) << email;
}

}  // namespace
}  // namespace mossvane
