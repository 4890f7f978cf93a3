// How often recall answers the question a person asks about something the
// brain was told.
//
// A project brain holds the facts below, each remembered the way an agent
// or the operator writes one down. Each fact comes with a question a person
// would ask to get it back: in other words, other inflections ("tests" for
// "testing", "formatter" for "formatted"), with question words and
// auxiliaries. The figure is recall@3: the share of questions whose fact is
// among the first three memories recall gives (goal: at least 95 %). The
// paraphrases ask for some of the facts again in other words.
// Recall runs as the agent's memory tool and `mossvane-headless recall` run
// it: the workspace's index, one activation, the memories ranked.
//
// The time of a query at 10,000 memories is recall_bench's BM_Query.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "brain/index.hpp"
#include "brain/recall_memories.hpp"
#include "memory/store.hpp"

namespace {

using namespace mossvane;
namespace fs = std::filesystem;

// Pairs one memory text with the question that should bring it back. Both pointers refer to string
// literals, so they stay valid for the whole run and nothing has to own or free them.
struct Case {
  const char* fact;
  const char* question;
};

// An entry's position is its identity: fact_id turns it into the memory's id, and kParaphrases
// refers to it by number. Add new facts at the end; one inserted in the middle shifts every later
// position, and the paraphrases pointing there would then be scored against the wrong fact.
constexpr Case kCases[] = {
    {"Run the tests with `python3 -m pytest test_calc.py` from the project root.", "how do I run the tests?"},
    {"Logs of the API server are written to /var/log/mossvane/api.log.", "where do the server logs go"},
    {"Python code is formatted with black, line length 100.", "what formatter do we use for python"},
    {"The database migrations live in db/migrations and are applied with `make migrate`.",
     "how do I apply a migration?"},
    {"Releases are tagged vX.Y.Z on main and built by the release workflow.", "how are releases tagged?"},
    {"The staging deployment uses the deploy.sh script with the --staging flag.",
     "how do we deploy to staging?"},
    {"Environment variables for local development are kept in .env.local, which is never committed.",
     "where should I put my local environment variables"},
    {"The frontend is built with `npm run build` and the output lands in dist/.",
     "how do I build the frontend"},
    {"Integration tests need a running Postgres; start one with `docker compose up db`.",
     "what does the integration testing need"},
    {"Code review needs two approvals before merging into main.", "how many approvals does a review need?"},
    {"The CI pipeline caches dependencies keyed on the lock file hash.",
     "how is caching done in the pipeline"},
    {"Timestamps are stored in UTC and converted to local time only for display.",
     "which timezone do we store timestamps in"},
    {"Feature flags are read from config/flags.yaml at startup.", "where are the feature flags configured?"},
    {"The linter is ruff, configured in pyproject.toml.", "which linter are we using"},
    {"Secrets are fetched from the vault at deploy time, never stored in the repository.",
     "where do secrets come from when deploying"},
    {"Backups of the production database run nightly at 02:00 UTC.", "when does the database backup run?"},
    {"The API rate limit is 100 requests per minute per token.", "what is the rate limiting on the api"},
    {"Translations are kept in locales/*.po and compiled with `make translations`.",
     "how do I compile the translation files"},
    {"Error messages shown to users must be written in plain English without codes.",
     "how should user-facing errors be worded?"},
    {"Benchmarks run with `make bench` and results are compared against the last release.",
     "how do I run the benchmark"},
    {"The mobile app talks to the backend through the /v2 API only.",
     "which api version does the mobile app call"},
    {"Docker images are pushed to the registry at registry.internal:5000.",
     "where do we push docker images?"},
    {"Commit messages follow the conventional commits format.", "what format should commit messages have"},
    {"The cache is invalidated whenever the schema version changes.", "when does the cache get invalidated"},
    {"Payment webhooks are verified with the shared signing secret before processing.",
     "how are payment webhooks verified?"},
    {"Search indexing runs in a background worker queue, not in the request.",
     "where does the indexing of search happen"},
    {"The style guide prefers composition over inheritance for new classes.",
     "do we prefer inheritance or composition?"},
    {"Crash reports are uploaded to the error tracker with the build number attached.",
     "where are crashes reported"},
    {"User passwords are hashed with argon2id.", "what hashing do we use for passwords"},
    {"Emails in development are caught by mailhog on port 8025.",
     "how do I see the emails sent in development"},
    {"The nightly job cleans temporary uploads older than seven days.", "what cleans up old uploaded files?"},
    {"Dependency updates are batched weekly by the renovate bot.", "how often are dependencies updated"},
    {"Screenshots for the docs are generated by the docs/screens.sh script.",
     "how are the documentation screenshots made?"},
    {"The websocket server reconnects clients with exponential backoff.",
     "what happens when a websocket client disconnects"},
    {"Large files are stored with git LFS; run `git lfs install` after cloning.",
     "what should I do after I clone the repo"},
    {"The admin dashboard requires two-factor authentication for every account.",
     "does the admin dashboard require 2fa?"},
    {"The job queue retries a failed job three times before marking it dead.",
     "how many times is a failed job retried"},
    {"Uploads larger than 25 MB are rejected by the API gateway.", "what is the max upload size"},
    {"The search page is cached by the CDN for five minutes.", "how long does the cdn keep the search page"},
    {"Session cookies expire after 30 days of inactivity.", "when do session cookies expire?"},
};
// Worked out at compile time from the array's size, here 40, so the loops that store the facts and
// ask the questions follow the table when it grows.
constexpr std::size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

// Other ways a person asks for a fact above: the same need in other words,
// shorter, as a statement of what they want, or about one detail of it (a
// time, a port, a size).
struct Paraphrase {
  // Zero-based position in kCases of the fact that must come back. It has to be below kCaseCount:
  // a larger number still compiles, but no stored memory has that id, so the question would count
  // as a miss whatever recall returns.
  std::size_t fact;
  const char* question;
};

// The order here is free, since each entry names its own fact. The entry's own position only
// serves as its label in the list of misses: "p10" is "docker registry address", which expects
// fact 21.
constexpr Paraphrase kParaphrases[] = {
    {0, "command to run the test suite"},
    {1, "api server log file location"},
    {2, "line length for black"},
    {3, "how are db migrations applied"},
    {6, "is .env.local committed?"},
    {9, "can I merge with one approval"},
    {13, "where is ruff configured"},
    {16, "how many requests per minute can a token make"},
    {18, "can error messages show codes to users"},
    {20, "does the mobile app use the v1 api"},
    {21, "docker registry address"},
    {28, "is argon2 used for passwords"},
    {34, "git lfs setup after clone"},
    {36, "retry count for failed jobs"},
    {11, "are timestamps saved in local time"},
    {15, "what time is the nightly database backup"},
    {24, "how do we check that a payment webhook is genuine"},
    {39, "how long can a session stay idle before the user is logged out"},
    {37, "can I upload a 50 MB file"},
    {29, "what port does mailhog listen on"},
    {30, "how long are temporary uploads kept"},
    {8, "how do I start postgres for the integration tests"},
    {31, "which bot updates our dependencies"},
    {7, "where does the frontend build output go"},
    {14, "are secrets kept in the repo"},
};

// The one place where a table position becomes a memory id, for example 21 becomes "mem_fact21".
// Saving and scoring both go through it, so a hit can be recognised by comparing ids and the texts
// need no comparison.
std::string fact_id(std::size_t k) { return "mem_fact" + std::to_string(k); }

// Builds the project brain on the first call and hands back the same folder afterwards. The static
// local's initialiser runs only once, so asking for the path again neither wipes nor rewrites the
// memories.
const fs::path& workspace() {
  static const fs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp != nullptr ? tmp : "/tmp") / "mossvane-recall-quality-bench";
    // The folder name is the same on each run, so what an earlier run left must go first.
    // Otherwise old memories could compete for the three places and change the figure. A folder
    // that does not exist yet is no error here.
    fs::remove_all(dir);
    std::vector<MemoryRecord> records;
    for (std::size_t k = 0; k < kCaseCount; ++k) {
      MemoryRecord r;
      r.id = fact_id(k);
      r.kind = MemoryKind::Fact;
      r.text = kCases[k].fact;
      // The summary repeats the full text, so no separately worded summary gives recall extra
      // words to match.
      r.summary = r.text;
      // One clock reading fills both fields, so a record's creation and update times are equal.
      r.created_at = r.updated_at = now_rfc3339();
      records.push_back(std::move(r));
    }
    (void)save_project_memories(dir, records);
    return dir;
  }();
  return root;
}

// With 40 facts and 25 paraphrases, 65 questions are asked. 62 hits give 95.4 % and meet the goal,
// 61 give 93.8 % and miss it, so at most three questions may fail.
constexpr double kGoalPct = 95.0;
// Carries the result from the benchmark to main. The negative start value means "not measured",
// which a real percentage cannot be; it remains when a command-line filter leaves the benchmark
// out.
double g_recall_at_3_pct = -1.0;

// Asks every question of both tables through one shared lambda, which keeps the tallies, then
// turns them into a percentage for the benchmark's counters and for main's closing table.
void BM_RecallAt3(benchmark::State& state) {
  // Opened before the timed loop, so the reported time covers the questions and not the building
  // of the workspace or the opening of its index.
  const auto index = open_brain_index(workspace());
  std::size_t found = 0, asked = 0;
  std::string missed;  // the questions not answered, shown beside the figure
  // Scores one question. `fact` is the position expected back, while `name` is only the label used
  // if it is missed; the two differ for paraphrases.
  auto ask = [&](std::size_t fact, const char* question, const std::string& name) {
    // The 3 is the cut-off of recall@3. Raising it would make the figure easier to reach and no
    // longer match its name.
    const auto hits = recall_from_index(*index, question, 3);
    // First, second or third place counts the same, and an empty result is a miss.
    const bool hit =
        std::any_of(hits.begin(), hits.end(), [&](const RecallHit& h) { return h.id == fact_id(fact); });
    if (hit) {
      ++found;
    } else {
      // The prefix is written only while the string is empty, later names follow a comma: missing
      // fact 4 and then paraphrase 10 gives "missed: 4, p10".
      missed += (missed.empty() ? "missed: " : ", ") + name;
    }
    ++asked;
  };
  for (auto _ : state) {
    for (std::size_t k = 0; k < kCaseCount; ++k) ask(k, kCases[k].question, std::to_string(k));
    for (std::size_t p = 0; p < std::size(kParaphrases); ++p)
      ask(kParaphrases[p].fact, kParaphrases[p].question, "p" + std::to_string(p));
  }
  state.SetLabel(missed);
  // Facts and paraphrases weigh the same, one question each. The divisor cannot be zero after the
  // single iteration, because both tables have entries.
  g_recall_at_3_pct = 100.0 * static_cast<double>(found) / static_cast<double>(asked);
  state.counters["recall_at_3_pct"] = g_recall_at_3_pct;
  state.counters["goal_pct"] = kGoalPct;
  state.counters["questions"] = static_cast<double>(asked);
}

// Fixed at one iteration because the result is a score rather than a timing. More passes would add
// to the tallies again, inflate the "questions" counter and repeat each missed name in the label.
BENCHMARK(BM_RecallAt3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Skips the table when the benchmark did not run, for instance when it was filtered out or only
  // listed.
  if (g_recall_at_3_pct >= 0.0) {
    std::printf("\n%-66s %12s %12s\n", "ratio", "measured", "goal");
    std::printf("%-66s %11.1f%% %10s%.0f%% %s\n", "Recall@3 on the quality set (facts and paraphrases)",
                g_recall_at_3_pct, ">=", kGoalPct, g_recall_at_3_pct >= kGoalPct ? "met" : "MISSED");
  }
  // A missed goal shows in the table's last column only; the exit status stays 0.
  return 0;
}
