// Reading a model reply: server-sent-event decoding plus the provider's JSON
// parse of each event, on a large generated Responses stream made mostly of
// output_text deltas (the shape of a long answer), fed in network-sized
// pieces. Reported as bytes/s and events/s; the Chat Completions chunk
// reader (strict, duplicate-checking) gets the same treatment. Both streams
// are then given to the JavaScript reference (bench/sse_reference.mjs:
// eventsource-parser plus JSON.parse per event, run with node), and the
// speed-ups over it are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "bench_ratios.hpp"
#include "checkout_paths.hpp"
#include "net/sse_reader.hpp"
#include "providers/chat_chunk.hpp"
#include "providers/provider_responses.hpp"
#include "run/run_classifiers.hpp"

namespace {

using namespace mossvane;

// Pieces are cut by byte count alone, so an event, a line or a multi-byte character can straddle
// two of them. Each pass therefore keeps one SseReader alive across all its feeds, and a reader
// per piece would lose the cut events.
constexpr std::size_t kPiece = 16 * 1024;  // a typical socket read

// Joins one to six fragments picked by the generator; a first draw of 8 gives 1 + 8 % 6 = 3 of
// them. Quotes, newlines and multi-byte UTF-8 are mixed in so that the JSON strings carry escapes
// and non-ASCII text. The modulus 10 must equal the number of entries in the table.
std::string delta_text(std::mt19937& rng) {
  static const char* words[] = {"the ",           "model ", "streams ",      "tokens ",  "\xC3\xA9t\xC3\xA9 ",
                                "{\"json\": 1} ", "line\n", "\xE2\x80\x94 ", "quote\" ", "code();\n"};
  std::string s;
  const int n = 1 + static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) s += words[rng() % 10];
  return s;
}

// ~8 MiB of "response.output_text.delta" events between a created and a
// completed event, as the back end sends them.
const std::string& responses_stream(std::size_t* events_out) {
  // Filled by the initializer below, which runs only on the first call; later calls just hand back
  // the stored count.
  static std::size_t events = 0;
  static const std::string stream = [] {
    // The fixed seed gives the same sequence of draws in every run, so results stay comparable.
    std::mt19937 rng(42);
    std::string s;
    s += "event: response.created\ndata: "
         "{\"type\":\"response.created\",\"sequence_number\":0,\"response\":{\"id\":"
         "\"resp_1\",\"status\":\"in_progress\",\"output\":[]}}\n\n";
    std::uint64_t seq = 1;
    // The size is tested before each append, so the stream ends slightly above 8 MiB (8,388,608
    // bytes), with whole events only.
    while (s.size() < (8u << 20)) {
      Json data = Json::object();
      data["type"] = "response.output_text.delta";
      // Numbering starts at 1 because the created event above already carries 0.
      data["sequence_number"] = seq++;
      data["item_id"] = "msg_0123456789abcdef";
      data["output_index"] = 0;
      data["content_index"] = 0;
      data["delta"] = delta_text(rng);
      // The blank line ends the event. A newline inside the delta text cannot end it early, since
      // JSON writes it as an escape.
      s += "event: response.output_text.delta\ndata: " + dump_json(data) + "\n\n";
      ++events;
    }
    s += "event: response.completed\ndata: "
         "{\"type\":\"response.completed\",\"response\":{\"usage\":{\"input_tokens\":"
         "10,\"output_tokens\":20,\"total_tokens\":30}}}\n\n";
    // Counts the created and completed events, which the loop did not.
    events += 2;
    return s;
  }();
  *events_out = events;
  return stream;
}

// Same scheme as responses_stream, with its own seed, but these events have no "event:" line. The
// closing [DONE] marker is left out of the count, so the event rate covers the JSON chunks only.
const std::string& chat_stream(std::size_t* events_out) {
  static std::size_t events = 0;
  static const std::string stream = [] {
    std::mt19937 rng(43);
    std::string s;
    while (s.size() < (8u << 20)) {
      Json delta = Json::object();
      delta["content"] = delta_text(rng);
      Json choice = Json::object();
      choice["index"] = 0;
      choice["delta"] = std::move(delta);
      choice["finish_reason"] = nullptr;
      Json chunk = Json::object();
      chunk["id"] = "chatcmpl-0123456789";
      chunk["object"] = "chat.completion.chunk";
      chunk["created"] = 1700000000;
      chunk["model"] = "some-model";
      chunk["choices"] = Json::array({std::move(choice)});
      s += "data: " + dump_json(chunk) + "\n\n";
      ++events;
    }
    s += "data: [DONE]\n\n";
    return s;
  }();
  *events_out = events;
  return stream;
}

// The stream and the provider are made before the timed loop, so generating the text is not
// measured. Each iteration decodes the whole stream with a fresh reader, so no parser state passes
// from one iteration to the next.
void BM_ResponsesStreamDecode(benchmark::State& state) {
  std::size_t events = 0;
  const std::string& stream = responses_stream(&events);
  const ResponsesProvider provider("t", "m", std::nullopt, std::nullopt, ReasoningEffort::Auto, "http://h");
  std::size_t text_bytes = 0;
  std::size_t terminal = 0;
  for (auto _ : state) {
    SseReader reader;
    text_bytes = 0;
    // substr shortens the last piece by itself: 40,000 bytes would be fed as 16,384, 16,384 and
    // 7,232.
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      reader.feed(std::string_view(stream).substr(at, kPiece), [&](SseEvent&& e) {
        // Leaves only this callback; the feed goes on with the next event.
        if (provider.is_stream_done(e.data)) return;
        // The run loop asks both, once per event.
        if (auto event = provider.parse_stream_event(e.event, e.data)) {
          if (event->text) text_bytes += event->text->size();
        }
        if (is_terminal_stream_event(e.event, e.data)) ++terminal;
      });
    }
    // Keeps the compiler from dropping the decoding as work whose result is unused.
    benchmark::DoNotOptimize(text_bytes);
    benchmark::DoNotOptimize(terminal);
  }
  // Every iteration reads the full stream, so the total is iterations times its size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResponsesStreamDecode)->Unit(benchmark::kMillisecond);

// The SSE reader alone, to separate its cost from the JSON parse.
void BM_SseReaderOnly(benchmark::State& state) {
  std::size_t events = 0;
  const std::string& stream = responses_stream(&events);
  for (auto _ : state) {
    SseReader reader;
    std::size_t n = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      // Adding up the payload sizes uses each event without parsing its JSON.
      reader.feed(std::string_view(stream).substr(at, kPiece), [&](SseEvent&& e) { n += e.data.size(); });
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SseReaderOnly)->Unit(benchmark::kMillisecond);

void BM_ChatStreamDecode(benchmark::State& state) {
  std::size_t events = 0;
  const std::string& stream = chat_stream(&events);
  for (auto _ : state) {
    SseReader reader;
    std::size_t text_bytes = 0;
    std::size_t terminal = 0;
    for (std::size_t at = 0; at < stream.size(); at += kPiece) {
      // There is no early return for the end marker here, so [DONE] goes through both calls as
      // well.
      reader.feed(std::string_view(stream).substr(at, kPiece), [&](SseEvent&& e) {
        // The run loop asks both, once per event.
        if (auto event = parse_chat_completions_chunk(e.data)) {
          if (event->text) text_bytes += event->text->size();
        }
        if (is_terminal_stream_event(e.event, e.data)) ++terminal;
      });
    }
    benchmark::DoNotOptimize(text_bytes);
    benchmark::DoNotOptimize(terminal);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChatStreamDecode)->Unit(benchmark::kMillisecond);

// Runs the JavaScript reference on a stream; its seconds per pass, or none
// when node or the reference package is missing.
std::optional<double> javascript_reference(const std::string& stream) {
  namespace fs = std::filesystem;
  // The random part of the name keeps concurrent runs from overwriting each other's file.
  const fs::path file = fs::temp_directory_path() / ("mossvane-sse-" + new_uuid_v4() + ".txt");
  {
    // The enclosing block closes the file, and so flushes it, before node is started to read it.
    std::ofstream out(file, std::ios::binary);
    out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
  }
  const fs::path script = mossvane::testing::source_dir() / "bench" / "sse_reference.mjs";
  const std::string command = "node '" + script.string() + "' '" + file.string() + "' 2";
  std::optional<double> seconds;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // The output counts only if the command exits with 0; a shell that cannot find node exits with
    // 127, which leaves the result empty.
    if (::pclose(pipe) == 0) {
      auto parsed = parse_json(output);
      if (parsed && parsed->is_object() && parsed->contains("seconds_per_pass"))
        seconds = (*parsed)["seconds_per_pass"].get<double>();
    }
  }
  // With an error code, a failed removal does not throw and the measured time is still returned.
  std::error_code ec;
  fs::remove(file, ec);
  return seconds;
}

}  // namespace

// The references run before the benchmarks, and a missing one records no time. These calls also
// build both streams, which the benchmarks then reuse.
int main(int argc, char** argv) {
  using mossvane::bench::Ratio;
  std::size_t events = 0;
  if (auto seconds = javascript_reference(responses_stream(&events)))
    mossvane::bench::record_time("JS_ResponsesStreamDecode", *seconds);
  if (auto seconds = javascript_reference(chat_stream(&events)))
    mossvane::bench::record_time("JS_ChatStreamDecode", *seconds);
  // The names in each Ratio repeat the benchmark functions and the record_time labels, so a rename
  // must be made in both places.
  return mossvane::bench::run_with_ratios(
      argc, argv,
      {Ratio{"Responses decode+parse, speed-up over the node reference", "BM_ResponsesStreamDecode",
             "JS_ResponsesStreamDecode", 2.0, /*speedup=*/true},
       Ratio{"Chat Completions decode+parse, speed-up over the node reference", "BM_ChatStreamDecode",
             "JS_ChatStreamDecode", 2.0, /*speedup=*/true}});
}
