// The "Report & feedback" dialog's state and rules, and the support request
// it sends: the operator writes a summary and details (and optionally the
// steps, the desired outcome and a reply-to address), may attach a
// screenshot of the window, and sends the report to the support service;
// the dialog shows the progress and the outcome.
//
// Threads: the state and its rules belong to the interface thread;
// `send_support_request` runs on a job and shares only its one-shot
// channel with the dialog. The job also builds the diagnostics (the
// version report runs git the first time), so the interface thread never
// waits on it.
// Failures: every failure of a send ends in one text on the channel; a job
// that ends without one reads as "The support service disconnected before
// confirming the report.".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "main/frame/rgba_image.hpp"
#include "main/start/window_services.hpp"
#include "widgets/geometry.hpp"

namespace mossvane {

inline constexpr std::string_view kBugReportTitle = "Report & feedback";
inline constexpr const char* kBugReportPreviewTexture = "bug-report-screenshot-preview";
inline constexpr std::string_view kReportDisconnected =
    "The support service disconnected before confirming the report.";
inline constexpr std::string_view kSendingReport = "Sending report to support...";
inline constexpr std::string_view kCapturingScreenshot = "Capturing screenshot...";
inline constexpr const char* kScreenshotAttached = "Screenshot attached to this report.";
inline constexpr std::string_view kScreenshotFallbackName = "mossvane-screenshot.png";
inline constexpr std::string_view kNotProvided = "Not provided";
inline constexpr std::string_view kReportJobNotStarted =
    "The report could not be sent: no worker could start.";
inline constexpr std::chrono::seconds kSupportRequestTimeout{20};
// An error body is read this far and shown this far (control characters
// removed), so a broken service cannot flood the dialog.
inline constexpr std::size_t kSupportErrorBodyRead = 64 * 1024;
inline constexpr std::size_t kSupportErrorBodyShown = 500;

// One send's outcome: none is success, else the failure text.
using SupportOutcome = std::optional<std::string>;

// Where reports go: the account service's "/support/report" over https,
// the authorities trusted instead of the system's (tests only), and the
// mailbox the dialog names.
struct SupportEndpoint {
  std::string report_url;  // empty: this build has no service address
  std::string ca_pem;
  std::string email;
  std::optional<std::chrono::milliseconds> timeout;  // tests shorten it; else 20 s
};
// The product's: the build's cloud base address plus "/support/report".
SupportEndpoint support_endpoint_of_build();

struct BugReportState {
  bool open = false;
  std::string summary;
  std::string details;
  std::string steps;
  std::string desired_outcome;
  std::string reply_to;
  bool include_diagnostics = true;
  std::optional<std::filesystem::path> screenshot_path;
  // The attached picture waiting for its texture upload, and whether the
  // preview texture holds the attached picture.
  std::optional<RgbaImage> preview_upload;
  bool preview_texture = false;
  int preview_width = 0;
  int preview_height = 0;
  bool preview_enlarged = false;
  bool capture_pending = false;
  std::optional<std::string> message;
  bool sending = false;
  std::optional<Receiver<SupportOutcome>> result_rx;
};

// The rail's button and the Help page: shows the dialog and clears the
// message; entered text, an attachment and a running send remain.
void open_bug_report(BugReportState& state);
// Cancel or the close button: hides the dialog and drops a pending capture.
void close_bug_report(BugReportState& state);

// What keeps this build from sending at all (no service address), said
// when the dialog opens so nothing is written in vain; none when it can send.
std::optional<std::string> bug_report_send_blocker(const SupportEndpoint& endpoint);
// "Discard draft": the written text and the attachment go; the dialog stays.
void discard_bug_report(BugReportState& state);

// Summary and details not blank once trimmed, and no send running.
bool bug_report_ready(const BugReportState& state);
// The line above the buttons.
std::string bug_report_status_line(const BugReportState& state, std::string_view email);

// The frame's one look at the send's channel while the dialog is open:
// the repaint wanted (100 ms while a result is awaited).
std::optional<int> poll_bug_report_result(BugReportState& state);

// "Capture": the screenshot step photographs the window for the report.
void start_report_capture(BugReportState& state, ScreenshotState& screenshots);
// Called by the screenshot step after every picture it saved; acts only
// while a capture for the report is pending.
void attach_captured_screenshot(BugReportState& state, const std::filesystem::path& path,
                                const RgbaImage& image);
// The screenshot step could not save the picture.
void report_capture_failed(BugReportState& state, std::string why);
// "Remove": the report forgets the picture; the file stays.
void remove_bug_report_screenshot(BugReportState& state);
// The attached file's name, or "mossvane-screenshot.png" when it has none
// or it is not valid UTF-8.
std::string screenshot_display_name(const std::optional<std::filesystem::path>& path);

// The five texts, each trimmed (the form's order).
struct ReportFields {
  std::string summary;
  std::string details;
  std::string steps;
  std::string desired_outcome;
  std::string reply_to;
};
ReportFields trimmed_report_fields(const BugReportState& state);

// The report's markdown: summary, details, desired outcome, steps and
// reply-to under their headings ("Not provided" for an empty one), then,
// when given, "Diagnostics:" and the diagnostics text.
std::string compose_report_text(const ReportFields& fields, const std::optional<std::string>& diagnostics);
// The version report with the home folder written as "~".
std::string report_diagnostics(const std::string& version_report, const std::optional<std::string>& home);

struct SupportRequestJob {
  Sender<SupportOutcome> result_tx;
  ReportFields fields;
  std::optional<std::filesystem::path> screenshot_path;
  bool include_diagnostics = true;
  SupportEndpoint endpoint;
  // The diagnostics text (null: this process's version report, home as "~").
  std::function<std::string()> diagnostics;
};
// The job's body: reads and encodes the screenshot, posts the report and
// sends one outcome.
void send_support_request(SupportRequestJob job);

// "Send to support": the trimmed texts go to a job started by `spawn`
// (false: it could not start; the dialog then says so).
void start_bug_report_send(BugReportState& state, const SupportEndpoint& endpoint,
                           const std::function<bool(std::function<void()>)>& spawn,
                           std::function<std::string()> diagnostics = {});

// The dialog's geometry for a screen `h` points high.
float bug_report_form_height(float screen_height);
float bug_report_window_height(float screen_height);
// The enlarged preview's size and the image's scale in it.
struct PreviewGeometry {
  float width = 0;
  float height = 0;
  float max_width = 0;
  float max_height = 0;
};
PreviewGeometry bug_report_preview_geometry(const Rect& screen);
// The picture scaled to fit (`w` × `h` into `room_w` × `room_h`), 0.1..1.
float fit_scale(float w, float h, float room_w, float room_h);

}  // namespace mossvane
