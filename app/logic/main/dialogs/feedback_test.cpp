// The feedback report: the report's text, the dialog's rules over its
// state (the send's result, captures, removal, readiness), and the support
// request against a real HTTPS server on loopback.
#include "main/dialogs/feedback.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "cloud/cloud_account.hpp"
#include "temp_dir.hpp"
#include "tls_test_server.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TlsTestRequest;
using testing::TlsTestResponse;
using testing::TlsTestServer;

// The strings are compared whole, so a changed heading, blank line or final newline fails here. An
// empty field still gets its heading, followed by "Not provided".
TEST(ReportText, HeadingsInTheReportsOrderAndDiagnosticsLast) {
  const std::string only_summary =
      compose_report_text(ReportFields{"Crash", "It crashes", "", "", ""}, std::nullopt);
  EXPECT_EQ(only_summary,
            "## Summary\nCrash\n\n## Details\nIt crashes\n\n## Desired outcome\nNot provided\n\n"
            "## Steps to reproduce (if applicable)\nNot provided\n\n## Reply-to email\nNot provided\n");
  // The initializer follows the struct's order, with steps before the desired outcome, while the
  // report prints the desired outcome first. Giving each field its own text makes a swap of the
  // two visible.
  const std::string full =
      compose_report_text(ReportFields{"S", "D", "1. open", "no crash", "me@example.com"}, std::string("v1"));
  EXPECT_EQ(full,
            "## Summary\nS\n\n## Details\nD\n\n## Desired outcome\nno crash\n\n"
            "## Steps to reproduce (if applicable)\n1. open\n\n## Reply-to email\nme@example.com\n"
            "\nDiagnostics:\nv1\n");
  // The home folder is written as "~", only where it is the whole folder.
  EXPECT_EQ(
      report_diagnostics("Config: /home/ann/.config/mossvane\nOther: /home/anna/x", std::string("/home/ann")),
      "Config: ~/.config/mossvane\nOther: /home/anna/x");
  // With no home folder known there is nothing to replace, so the version report passes through
  // unchanged.
  EXPECT_EQ(report_diagnostics("Config: /root", std::nullopt), "Config: /root");
}

// One state lives through three sends in turn: a job that is lost, a failure that arrives while
// the dialog is closed, and a success. Each stage relies on what the one before left behind, so
// their order matters.
TEST(BugReport, TheResultOfASendOnlyWhileTheDialogIsOpen) {
  BugReportState s;
  s.summary = "  Crash ";
  s.details = "details";
  open_bug_report(s);
  const auto spawn = [&](std::function<void()>) { return true; };
  start_bug_report_send(s, SupportEndpoint{}, spawn);
  ASSERT_TRUE(s.sending && s.result_rx);
  EXPECT_EQ(s.message, std::string(kSendingReport));
  // The status line puts a running send before readiness: summary and details are filled in here,
  // yet it does not say "Ready to send".
  EXPECT_EQ(bug_report_status_line(s, "help@x"), "Sending securely to Mossvane support...");
  EXPECT_FALSE(bug_report_ready(s)) << "no second send while one runs";
  // The spawned job never ran: its sender went with it, so the channel is
  // closed and the dialog says the service disconnected.
  EXPECT_EQ(poll_bug_report_result(s), std::nullopt);
  // A closed channel ends the send just as a delivered failure does. If `sending` stayed true, the
  // dialog could never send again.
  EXPECT_FALSE(s.sending);
  EXPECT_EQ(s.message, std::string(kReportDisconnected));
  EXPECT_EQ(s.summary, "  Crash ") << "the entered text stays";

  // A running send: polled every 100 ms while open, not at all while closed.
  auto channel = make_channel<SupportOutcome>();
  // The channel is put in by hand instead of through `start_bug_report_send`, so the test holds
  // the sender and decides when the outcome arrives. The sender has to stay alive until then, or
  // the poll would report a disconnect.
  s.result_rx = std::move(channel.receiver);
  s.sending = true;
  // Nothing has been sent and the sender still exists, so the poll only asks for another look in
  // 100 ms.
  EXPECT_EQ(poll_bug_report_result(s), 100);
  close_bug_report(s);
  (void)channel.sender.send(std::string("The support service returned HTTP 500 Internal Server Error."));
  // The outcome is already in the channel at this point, but a closed dialog neither takes it nor
  // asks for a repaint.
  EXPECT_EQ(poll_bug_report_result(s), std::nullopt);
  EXPECT_TRUE(s.sending) << "closed: the result waits";
  open_bug_report(s);
  EXPECT_FALSE(s.message) << "opening clears the message";
  // Opening cleared the message but not `sending`, and the status line depends on the latter.
  EXPECT_EQ(bug_report_status_line(s, "help@x"), "Sending securely to Mossvane support...");
  (void)poll_bug_report_result(s);
  // The failure text reaches the message word for word, and unlike a success it leaves the dialog
  // open with the draft in it.
  EXPECT_EQ(s.message, std::string("The support service returned HTTP 500 Internal Server Error."));
  EXPECT_TRUE(s.open);

  // Success resets the form and closes it.
  auto ok = make_channel<SupportOutcome>();
  s.result_rx = std::move(ok.receiver);
  s.sending = true;
  // Set to the opposite of its default, so the check below proves that a success resets it to true
  // and does not merely leave it alone.
  s.include_diagnostics = false;
  s.screenshot_path = "/tmp/shot.png";
  (void)ok.sender.send(std::nullopt);
  (void)poll_bug_report_result(s);
  EXPECT_FALSE(s.open);
  EXPECT_TRUE(s.summary.empty() && s.details.empty());
  EXPECT_FALSE(s.screenshot_path);
  EXPECT_TRUE(s.include_diagnostics);
  EXPECT_FALSE(s.sending);
}

// A blocker needs only an empty `report_url`. The second half takes one draft through a failed
// send, a close and a reopen, and then shows that only the explicit discard empties it.
TEST(BugReport, ABuildThatCannotSendSaysSoAndTheDraftStaysUntilDiscarded) {
  SupportEndpoint none;
  none.email = "help@x";
  const auto blocker = bug_report_send_blocker(none);
  // Asserted rather than expected, because the next lines dereference the optional.
  ASSERT_TRUE(blocker);
  EXPECT_NE(blocker->find("cannot send"), std::string::npos);
  EXPECT_NE(blocker->find("help@x"), std::string::npos);
  SupportEndpoint real = none;
  real.report_url = "https://cloud.example/support/report";
  EXPECT_FALSE(bug_report_send_blocker(real));

  // A send that fails, a closed and reopened dialog: the draft is all there.
  BugReportState s;
  open_bug_report(s);
  s.summary = "Crash";
  s.details = "on start";
  s.screenshot_path = "/tmp/shot.png";
  auto channel = make_channel<SupportOutcome>();
  s.result_rx = std::move(channel.receiver);
  s.sending = true;
  (void)channel.sender.send(std::string(companion::kCloudNoAddress));
  (void)poll_bug_report_result(s);
  close_bug_report(s);
  open_bug_report(s);
  EXPECT_EQ(s.summary, "Crash");
  EXPECT_EQ(s.details, "on start");
  EXPECT_EQ(s.screenshot_path, std::filesystem::path("/tmp/shot.png"));
  // The failed send has cleared `sending`, so the same draft can be sent again without editing it.
  EXPECT_TRUE(bug_report_ready(s));

  // Discarding differs from a successful send in one respect: the form is emptied but the dialog
  // stays open.
  discard_bug_report(s);
  EXPECT_TRUE(s.open);
  EXPECT_TRUE(s.summary.empty() && s.details.empty());
  EXPECT_FALSE(s.screenshot_path);
}

TEST(BugReport, ReadinessCapturesAndRemoval) {
  BugReportState s;
  EXPECT_EQ(bug_report_status_line(s, "help@x"), "Add a summary and description to enable sending");
  // Spaces and a tab are not empty strings, so this exercises the trimming and not just an
  // emptiness check.
  s.summary = "   ";
  s.details = "\t";
  bool spawned = false;
  // The lambda assigns and returns true in one expression, so `spawned` records whether a job was
  // asked for at all.
  start_bug_report_send(s, SupportEndpoint{}, [&](std::function<void()>) { return spawned = true; });
  EXPECT_FALSE(spawned) << "blank summary and details send nothing";
  s.summary = "S";
  s.details = "D";
  EXPECT_EQ(bug_report_status_line(s, "help@x"), "Ready to send to help@x");
  // A job that cannot start leaves the dialog ready to try again.
  start_bug_report_send(s, SupportEndpoint{}, [](std::function<void()>) { return false; });
  // A refused spawn must undo the sending state, since no job exists that could ever deliver an
  // outcome.
  EXPECT_FALSE(s.sending);
  EXPECT_EQ(s.message, std::string(kReportJobNotStarted));

  // Only a capture asked for by the dialog is attached.
  RgbaImage image{2, 1, std::vector<std::uint8_t>(8, 255)};
  attach_captured_screenshot(s, "/tmp/plain.png", image);
  EXPECT_FALSE(s.screenshot_path);
  ScreenshotState screenshots;
  start_report_capture(s, screenshots);
  EXPECT_TRUE(screenshots.requested && s.capture_pending);
  // The capture was requested but its picture has not come yet. The one that arrives next belongs
  // to no report.
  close_bug_report(s);
  attach_captured_screenshot(s, "/tmp/late.png", image);
  EXPECT_FALSE(s.screenshot_path) << "closing drops the pending capture";
  // A second capture after the close has to set `capture_pending` again, or the picture below
  // would be ignored like the late one.
  start_report_capture(s, screenshots);
  attach_captured_screenshot(s, "/tmp/shot.png", image);
  EXPECT_EQ(s.screenshot_path, fs::path("/tmp/shot.png"));
  EXPECT_TRUE(s.preview_upload);

  // A real file is used here because the last check is about the disk: removal may forget the path
  // but must not delete what it points to.
  TempDir dir;
  dir.write("kept.png", "png");
  s.screenshot_path = dir / "kept.png";
  s.preview_enlarged = true;
  remove_bug_report_screenshot(s);
  EXPECT_FALSE(s.screenshot_path || s.preview_upload || s.preview_texture || s.preview_enlarged);
  EXPECT_TRUE(fs::exists(dir / "kept.png")) << "the file stays";

  EXPECT_EQ(screenshot_display_name(fs::path("/a/b/mossvane-7.png")), "mossvane-7.png");
  // A path that ends in a slash has an empty file name, so the fallback is shown.
  EXPECT_EQ(screenshot_display_name(fs::path("/a/b/")), "mossvane-screenshot.png");
  // The byte 0xff cannot occur in valid UTF-8, so this name cannot be shown as text and the
  // fallback takes its place.
  EXPECT_EQ(screenshot_display_name(fs::path(std::string("/a/\xff.png"))), "mossvane-screenshot.png");
  EXPECT_EQ(screenshot_display_name(std::nullopt), "mossvane-screenshot.png");
}

// The support service on loopback: each row answers one way and the
// worker's one outcome is read back.
class SupportRequest : public ::testing::Test {
 protected:
  // Runs one real request on its own thread and waits for its outcome. An empty `url` means the
  // given server's own https address; `ca_pem` makes the request accept that server's certificate.
  SupportOutcome send(const TlsTestServer& server, std::optional<fs::path> screenshot = std::nullopt,
                      std::string url = "", std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto channel = make_channel<SupportOutcome>();
    SupportEndpoint endpoint;
    endpoint.report_url =
        url.empty() ? "https://127.0.0.1:" + std::to_string(server.port()) + "/support/report" : url;
    endpoint.ca_pem = server.ca_pem();
    endpoint.timeout = timeout;
    // The job takes the sender and this function keeps the receiver, the same split as between the
    // worker and the dialog.
    SupportRequestJob job{std::move(channel.sender),
                          ReportFields{"Crash", "It crashes", "", "", ""},
                          std::move(screenshot),
                          true,
                          endpoint,
                          [] { return std::string("Mossvane test build"); }};
    // The job is moved in and then moved on into the call, which is why the lambda is mutable.
    std::thread worker([job = std::move(job)]() mutable { send_support_request(std::move(job)); });
    // This wait is far longer than the default request timeout of 5 s, so a request that times out
    // can still deliver its failure text.
    auto got = channel.receiver.recv(std::chrono::seconds(30));
    worker.join();
    EXPECT_TRUE(got.has_message());
    // A missing outcome must not look like success, which is an empty optional, so it becomes a
    // text that no test expects.
    return got.has_message() ? *got.value : SupportOutcome("no outcome");
  }
  TempDir dir;
};

TEST_F(SupportRequest, TheBodyKeysInOrderAndTheScreenshotOnlyWhenAttached) {
  TlsTestServer server({"localhost"}, [](const TlsTestRequest&) { return TlsTestResponse{204, {}, ""}; });
  EXPECT_EQ(send(server), std::nullopt);
  // The length is given explicitly: the 8 bytes of the PNG signature plus the 7 of "-pixels" make
  // 15.
  dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n-pixels", 15));
  EXPECT_EQ(send(server, dir / "shot.png"), std::nullopt);
  const std::vector<TlsTestRequest> requests = server.requests();
  // Asserted before any indexing, since the checks below read both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/support/report");
  EXPECT_EQ(requests[0].content_type, "application/json");
  const auto first = parse_json(requests[0].body);
  ASSERT_TRUE(first.has_value()) << requests[0].body;
  std::vector<std::string> keys;
  // The expected list is not alphabetical, so it matches only if both the request and `parse_json`
  // keep the keys in order. It also shows that `screenshot_base64` is left out when nothing is
  // attached.
  for (auto it = first->begin(); it != first->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "description", "steps", "expected", "reply_to",
                                            "include_diagnostics", "report"}));
  // An empty field travels as an empty string under its own key; "Not provided" appears only in
  // the `report` text.
  EXPECT_EQ((*first)["steps"], "");
  EXPECT_EQ((*first)["include_diagnostics"], true);
  const std::string report = (*first)["report"].get<std::string>();
  EXPECT_NE(report.find("## Steps to reproduce (if applicable)\nNot provided"), std::string::npos);
  EXPECT_NE(report.find("\nDiagnostics:\nMossvane test build\n"), std::string::npos);
  const auto second = parse_json(requests[1].body);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ((*second)["screenshot_base64"], base64_encode(std::string_view("\x89PNG\r\n\x1a\n-pixels", 15)));
}

TEST_F(SupportRequest, FailuresSayWhatTheServiceOrTheFileDid) {
  struct Row {
    int status;
    std::string body;
    std::string outcome;
  };
  // The body is trimmed, and a blank one ends the sentence with a full stop instead of a colon. A
  // status without a known phrase gets a placeholder. In the last row the escape character
  // vanishes while CR and LF each become a space, which gives the two spaces before "way".
  const std::vector<Row> rows = {
      {404, "  no such route \n", "The support service returned HTTP 404 Not Found: no such route"},
      {500, "", "The support service returned HTTP 500 Internal Server Error."},
      {599, " \t", "The support service returned HTTP 599 <unknown status code>."},
      {502, "bad\x1b[31m gate\r\nway",
       "The support service returned HTTP 502 Bad Gateway: bad[31m gate  way"},
  };
  for (const Row& row : rows) {
    // The handler refers to `row` directly, which holds because each server lives only for its own
    // pass of the loop.
    TlsTestServer server({"localhost"}, [&](const TlsTestRequest&) {
      return TlsTestResponse{row.status, {}, row.body};
    });
    EXPECT_EQ(send(server), SupportOutcome(row.outcome)) << row.status;
  }
  // A huge error body is cut to what the dialog can show.
  TlsTestServer flood({"localhost"}, [](const TlsTestRequest&) {
    return TlsTestResponse{400, {}, std::string(2'000'000, 'e')};
  });
  const SupportOutcome cut = send(flood);
  ASSERT_TRUE(cut);
  // The text before the body is 51 characters long and at most 500 of the body are shown, so about
  // 551 are expected from a body of 2,000,000.
  EXPECT_LT(cut->size(), 600u);
  // `rfind` with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(cut->rfind("The support service returned HTTP 400 Bad Request: eee", 0), 0u);

  // A deleted screenshot stops the send before any request.
  TlsTestServer quiet({"localhost"}, [](const TlsTestRequest&) { return TlsTestResponse{204, {}, ""}; });
  const SupportOutcome missing = send(quiet, dir / "gone.png");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->rfind("Could not read the attached screenshot: ", 0), 0u) << *missing;
  // An http address and a build without one are refused unsent.
  const SupportOutcome plain =
      send(quiet, std::nullopt, "http://127.0.0.1:" + std::to_string(quiet.port()) + "/x");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->rfind("Could not prepare the support request: ", 0), 0u) << *plain;
  // One server stands behind both refusals, so its empty request list covers the missing file and
  // the http address together.
  EXPECT_TRUE(quiet.requests().empty());

  auto channel = make_channel<SupportOutcome>();
  // Called directly on the test's thread: without an address the outcome is sent before the
  // function returns, so `try_recv` finds it without waiting.
  send_support_request(SupportRequestJob{std::move(channel.sender),
                                         ReportFields{"S", "D", "", "", ""},
                                         std::nullopt,
                                         false,
                                         SupportEndpoint{},
                                         {}});
  EXPECT_EQ(*channel.receiver.try_recv().value, SupportOutcome("This build has no Mossvane Cloud address."));
}

// The server answers after 1500 ms but the request may take only 300 ms. The late 204 must not
// count as success, so the outcome has to be the failure text.
TEST_F(SupportRequest, AServiceThatNeverAnswersEndsInTime) {
  TlsTestServer slow({"localhost"}, [](const TlsTestRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return TlsTestResponse{204, {}, ""};
  });
  const SupportOutcome outcome = send(slow, std::nullopt, "", std::chrono::milliseconds(300));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->rfind("Could not reach the support service: ", 0), 0u) << *outcome;
}

}  // namespace
}  // namespace mossvane
