/*
 * Holds the logic behind the bug report form, from its state changes to the HTTPS request that
 * delivers it. Starting a send packs the trimmed form into a job for the caller's spawn function;
 * the job reads the screenshot, composes the text, posts it and puts one outcome into a channel.
 * Polling the form's state takes that outcome out and either shows the failure or resets the form.
 * An outcome is an optional text: none means delivered, a text is the failure to show. The job
 * gets no reference to the form's state, so the channel is the only way back. Screenshots follow a
 * similar request and answer pattern, guarded by a pending flag.
 */
#include "main/dialogs/feedback.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/ascii.hpp"
#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "cloud/cloud_account.hpp"
#include "diagnostics/version_report.hpp"
#include "net/http_client.hpp"
#include "store/paths.hpp"

namespace mossvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSupportReportPath = "/support/report";
// A screenshot is a PNG of the window: far below this.
constexpr std::size_t kScreenshotReadLimit = std::size_t{64} << 20;

std::string trimmed(std::string_view text) { return std::string(trim_unicode(text)); }

// An empty section keeps its heading in the report and gets a placeholder below it.
std::string or_not_provided(const std::string& text) {
  return text.empty() ? std::string(kNotProvided) : text;
}

// A status as "404 Not Found", or "599 <unknown status code>".
std::string status_text(int status) {
  const std::string_view phrase = http_reason_phrase(status);
  return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

// What of an error body the dialog shows: trimmed, line breaks and tabs
// as spaces, other control characters dropped, at most 500 bytes cut on a
// character boundary.
std::string shown_error_body(std::string_view body) {
  std::string clean;
  clean.reserve(std::min(body.size(), kSupportErrorBodyShown + 4));
  for (const char c : body) {
    // Plain char may be signed, which would make the bytes of non-ASCII characters negative and
    // drop them in the comparison with 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n' || u == '\r' || u == '\t') {
      clean += ' ';
    } else if (u >= 0x20 && u != 0x7f) {
      clean += c;
    }
  }
  std::string out = trimmed(clean);
  if (out.size() > kSupportErrorBodyShown) {
    // Steps back while the first byte to be cut off is a UTF-8 continuation byte. If a three-byte
    // character starts at 499, byte 500 is a continuation, so the cut moves to 499 and the whole
    // character goes.
    std::size_t cut = kSupportErrorBodyShown;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    // The cut may fall right after a space, hence the second trim before the ellipsis.
    out = trimmed(out) + "\xE2\x80\xA6";
  }
  // A body that is not valid UTF-8 is not shown at all; the message then ends after the status.
  return utf8_is_valid(out) ? out : std::string();
}

// Posts the report and returns none on a 2xx status, otherwise the text for the dialog. It blocks
// until the exchange ends, so it belongs on a worker.
SupportOutcome post_report(const SupportRequestJob& job, const std::string& report,
                           const std::optional<std::string>& screenshot_base64) {
  const SupportEndpoint& endpoint = job.endpoint;
  if (endpoint.report_url.empty()) return std::string(companion::kCloudNoAddress);
  // The scheme is compared without regard to case, and substr simply yields less for an address
  // shorter than eight characters. Anything but https is refused before a client exists, so the
  // report never leaves unencrypted.
  if (!ascii_iequal(std::string_view(endpoint.report_url).substr(0, 8), "https://")) {
    return "Could not prepare the support request: the support address is not an https address.";
  }
  Json body = Json::object();
  body["summary"] = job.fields.summary;
  body["description"] = job.fields.details;
  body["steps"] = job.fields.steps;
  body["expected"] = job.fields.desired_outcome;
  body["reply_to"] = job.fields.reply_to;
  body["include_diagnostics"] = job.include_diagnostics;
  body["report"] = report;
  // Without a screenshot the key is absent, not null.
  if (screenshot_base64) body["screenshot_base64"] = *screenshot_base64;

  HttpClientOptions options;
  options.timeout = endpoint.timeout.value_or(std::chrono::milliseconds(kSupportRequestTimeout));
  // The client's own connect limit stays unless the whole request has less time than that. The
  // idle limit is set to the full timeout, so a quiet stretch while the service works does not end
  // the request early.
  options.connect_timeout = std::min(options.connect_timeout, *options.timeout);
  options.idle_timeout = *options.timeout;
  // A report goes to the one address it names.
  options.max_redirects = 0;
  options.ca_pem = endpoint.ca_pem;
  auto client = HttpClient::create(options);
  if (!client) return "Could not prepare the support request: " + client.error().text();

  HttpRequest request = HttpRequest::post(endpoint.report_url);
  request.json(body);
  int status = 0;
  std::string error_body;
  HttpStreamHandlers handlers;
  // Returning false ends the exchange once a success status is known. The status is kept outside
  // the handler because the send's own result cannot tell this deliberate stop from a real
  // failure.
  handlers.on_head = [&](const HttpResponseHead& head) {
    status = head.status;
    return !head.is_success();  // a success's body is not read
  };
  handlers.on_chunk = [&](std::string_view chunk) {
    // Takes only what still fits, so the size never passes the limit and the subtraction cannot
    // wrap. Reaching the limit stops the transfer, which keeps an endless error page from filling
    // memory.
    error_body.append(chunk.substr(0, kSupportErrorBodyRead - error_body.size()));
    return error_body.size() < kSupportErrorBodyRead;
  };
  auto sent = client->send_streaming(request, handlers);
  // Status 0 means no response head arrived. Once there is a head, the status decides, even if the
  // transfer was then stopped or broke off.
  if (!sent && status == 0) return "Could not reach the support service: " + sent.error().text();
  if (status >= 200 && status <= 299) return std::nullopt;
  const std::string shown = shown_error_body(error_body);
  return "The support service returned HTTP " + status_text(status) + (shown.empty() ? "." : ": " + shown);
}

}  // namespace

// Without a cloud address report_url stays empty, which bug_report_send_blocker turns into a
// notice and post_report into a failure.
SupportEndpoint support_endpoint_of_build() {
  SupportEndpoint endpoint;
  const companion::CloudEndpoint cloud = companion::build_cloud_endpoint();
  if (!cloud.base.empty()) endpoint.report_url = cloud.base + std::string(kSupportReportPath);
  endpoint.ca_pem = cloud.ca_pem;
  return endpoint;
}

// Clears only the old message; a draft from an earlier opening is still there.
void open_bug_report(BugReportState& state) {
  state.open = true;
  state.message.reset();
}

// Keeps the draft and any running send. Dropping the pending flag makes a screenshot that arrives
// later be ignored.
void close_bug_report(BugReportState& state) {
  state.open = false;
  state.capture_pending = false;
}

std::optional<std::string> bug_report_send_blocker(const SupportEndpoint& endpoint) {
  if (!endpoint.report_url.empty()) return std::nullopt;
  std::string text = "This build cannot send reports: it has no Mossvane Cloud address.";
  if (!endpoint.email.empty()) text += " Write to " + endpoint.email + " instead.";
  return text;
}

void discard_bug_report(BugReportState& state) {
  if (state.sending) return;  // the running send still owns what it sends
  // Everything but the open flag returns to its default, including the screenshot and a pending
  // capture.
  BugReportState fresh;
  fresh.open = state.open;
  state = std::move(fresh);
}

// Text of nothing but white space counts as missing. Since a running send also makes the form not
// ready, this check is what prevents a second send beside it.
bool bug_report_ready(const BugReportState& state) {
  return !state.sending && !trim_unicode(state.summary).empty() && !trim_unicode(state.details).empty();
}

std::string bug_report_status_line(const BugReportState& state, std::string_view email) {
  if (state.sending) return "Sending securely to Mossvane support...";
  if (bug_report_ready(state)) return "Ready to send to " + std::string(email);
  return "Add a summary and description to enable sending";
}

// Gives a number only while an outcome is still awaited. With the form closed nothing is taken
// from the channel, so a result that arrives meanwhile waits there until the form is open again.
std::optional<int> poll_bug_report_result(BugReportState& state) {
  if (!state.open || !state.result_rx) return std::nullopt;
  auto got = state.result_rx->try_recv();
  if (got.has_message()) {
    state.result_rx.reset();
    state.sending = false;
    // The message is itself an optional: the condition is true when it holds a failure text. The
    // fields are left alone then, so the user can send again without retyping.
    if (const SupportOutcome& failure = *got.value) {
      state.message = *failure;
      return std::nullopt;
    }
    // Sent: the form starts over and closes.
    BugReportState fresh;
    state = std::move(fresh);
    return std::nullopt;
  }
  // The sender went away without an outcome, for example because the job was dropped before it
  // ran. Without this case the form would stay in its sending state.
  if (got.closed()) {
    state.result_rx.reset();
    state.sending = false;
    state.message = std::string(kReportDisconnected);
    return std::nullopt;
  }
  return 100;
}

// Only raises the request; the picture comes back later through attach_captured_screenshot, or the
// reason for its absence through report_capture_failed.
void start_report_capture(BugReportState& state, ScreenshotState& screenshots) {
  state.capture_pending = true;
  state.message = std::string(kCapturingScreenshot);
  screenshots.requested = true;
}

void attach_captured_screenshot(BugReportState& state, const fs::path& path, const RgbaImage& image) {
  // Answers only a capture this form still waits for; closing or discarding the form in between
  // ends the wait.
  if (!state.capture_pending) return;
  state.screenshot_path = path;
  state.capture_pending = false;
  state.message = kScreenshotAttached;
  // The new pixels wait here for upload, and clearing the texture flag keeps an earlier
  // screenshot's preview from passing for this one.
  state.preview_upload = image;
  state.preview_texture = false;
  state.preview_width = image.width;
  state.preview_height = image.height;
}

// A screenshot attached earlier stays attached when a new capture fails.
void report_capture_failed(BugReportState& state, std::string why) {
  if (!state.capture_pending) return;
  state.capture_pending = false;
  state.message = std::move(why);
}

// Forgets the path and the preview; the file on disk is not deleted.
void remove_bug_report_screenshot(BugReportState& state) {
  state.screenshot_path.reset();
  state.preview_upload.reset();
  state.preview_texture = false;
  state.preview_enlarged = false;
}

std::string screenshot_display_name(const std::optional<fs::path>& path) {
  if (!path) return std::string(kScreenshotFallbackName);
  const std::string name = path->filename().string();
  // A path ending in a slash has an empty file name, and the dot names say nothing to a user.
  if (name.empty() || name == "." || name == ".." || !utf8_is_valid(name))
    return std::string(kScreenshotFallbackName);
  return name;
}

ReportFields trimmed_report_fields(const BugReportState& state) {
  // Filled by position, so this order must match the order of the members in ReportFields.
  return ReportFields{trimmed(state.summary), trimmed(state.details), trimmed(state.steps),
                      trimmed(state.desired_outcome), trimmed(state.reply_to)};
}

std::string compose_report_text(const ReportFields& f, const std::optional<std::string>& diagnostics) {
  // The arguments follow the headings, which put the desired outcome before the steps, unlike the
  // order in ReportFields.
  std::string text = fmt::format(
      "## Summary\n{}\n\n## Details\n{}\n\n## Desired outcome\n{}\n\n## Steps to reproduce (if "
      "applicable)\n{}\n\n"
      "## Reply-to email\n{}\n",
      or_not_provided(f.summary), or_not_provided(f.details), or_not_provided(f.desired_outcome),
      or_not_provided(f.steps), or_not_provided(f.reply_to));
  if (diagnostics) text += "\nDiagnostics:\n" + *diagnostics + "\n";
  return text;
}

// Replaces the home folder in the report with "~" to keep the user's folder name out: with
// "/home/ann", "/home/ann/x" becomes "~/x".
std::string report_diagnostics(const std::string& version_report, const std::optional<std::string>& home) {
  // An empty home would match at the same place forever and the loop would not end; "/" would
  // match ordinary path separators.
  if (!home || home->empty() || *home == "/") return version_report;
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = version_report.find(*home, at);
    if (found == std::string::npos) break;
    const std::size_t end = found + home->size();
    // Only the whole folder: "/home/ann" is not the start of "/home/anna".
    const bool whole = end == version_report.size() || version_report[end] == '/' ||
                       version_report[end] == '\n' || version_report[end] == ' ';
    out.append(version_report, at, found - at);
    out += whole ? std::string("~") : *home;
    at = end;
  }
  out.append(version_report, at, std::string::npos);
  return out;
}

// Both paths, an unreadable screenshot and a finished post, lead to the single send at the end,
// which the waiting form relies on.
void send_support_request(SupportRequestJob job) {
  SupportOutcome outcome;
  std::optional<std::string> encoded;
  bool readable = true;
  if (job.screenshot_path) {
    auto bytes = read_regular_file(*job.screenshot_path, kScreenshotReadLimit);
    if (!bytes) {
      outcome = "Could not read the attached screenshot: " + bytes.error().text();
      // The report is not posted without the picture the user attached; they see the reason and
      // can remove it or try again.
      readable = false;
    } else {
      encoded = base64_encode(*bytes);
    }
  }
  if (readable) {
    std::optional<std::string> diagnostics;
    if (job.include_diagnostics) {
      // A supplied function replaces the built-in version report, and its text is used as it is.
      // Either way the text is gathered inside the job, and only when the user left diagnostics
      // on.
      if (job.diagnostics) {
        diagnostics = job.diagnostics();
      } else {
        const std::optional<fs::path> home = home_dir();
        diagnostics = report_diagnostics(build_version_report(),
                                         home ? std::optional<std::string>(home->string()) : std::nullopt);
      }
    }
    outcome = post_report(job, compose_report_text(job.fields, diagnostics), encoded);
  }
  (void)job.result_tx.send(std::move(outcome));
}

void start_bug_report_send(BugReportState& state, const SupportEndpoint& endpoint,
                           const std::function<bool(std::function<void()>)>& spawn,
                           std::function<std::string()> diagnostics) {
  if (!bug_report_ready(state)) return;
  auto channel = make_channel<SupportOutcome>();
  SupportRequestJob job{std::move(channel.sender),
                        trimmed_report_fields(state),
                        state.screenshot_path,
                        state.include_diagnostics,
                        endpoint,
                        std::move(diagnostics)};
  state.result_rx = std::move(channel.receiver);
  state.sending = true;
  state.message = std::string(kSendingReport);
  // An empty spawn function counts as a failed start. The lambda is mutable because it moves the
  // job out, so it can run only once; std::function also requires it to be copyable, and with it
  // the job and its sender.
  const bool started =
      spawn && spawn([job = std::move(job)]() mutable { send_support_request(std::move(job)); });
  if (!started) {
    // Undoes the steps above. A receiver left behind would make the next poll report a lost
    // connection instead of this message.
    state.result_rx.reset();
    state.sending = false;
    state.message = std::string(kReportJobNotStarted);
  }
}

float bug_report_form_height(float h) { return std::clamp(h - 170.0f, 300.0f, 520.0f); }

// The form plus 112 points, but at least 16 less than the screen height: 600 gives 430 + 112 =
// 542, while 400 gives 384 instead of 300 + 112.
float bug_report_window_height(float h) { return std::min(bug_report_form_height(h) + 112.0f, h - 16.0f); }

PreviewGeometry bug_report_preview_geometry(const Rect& screen) {
  const float w = screen.width();
  const float h = screen.height();
  PreviewGeometry g;
  g.max_width = std::max(w - 24.0f, 360.0f);
  g.max_height = std::max(h - 24.0f, 340.0f);
  g.width = std::min(760.0f, g.max_width);
  // The inner minimum of 360 can exceed max_height, which may be as low as 340, so the outer min
  // has the last word.
  g.height = std::min(std::clamp(h - 48.0f, 360.0f, 620.0f), g.max_height);
  return g;
}

float fit_scale(float w, float h, float room_w, float room_h) {
  // Written as negations so that NaN sizes end here too, along with zero and negative ones, before
  // the divisions.
  if (!(w > 0) || !(h > 0)) return 1.0f;
  // The tighter side decides, and the picture is never enlarged: 1600 by 900 in a room of 800 by
  // 600 gives min(0.5, 0.67) = 0.5.
  return std::clamp(std::min(room_w / w, room_h / h), 0.1f, 1.0f);
}

}  // namespace mossvane
