// The first-open bootstrap over fixture projects: the runbook's exact text,
// the fact memory, filing at most once, and the gate's release on every
// path.
#include "brain/bootstrap.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "brain/index.hpp"
#include "brain/jobs.hpp"
#include "memory/artifacts.hpp"
#include "memory/guides.hpp"
#include "memory/store.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that two readings can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The whole runbook expected for the project that SetUp writes. There is no Check or Other section
// because the project yields no such commands. The blank after each \x94 also ends the hex escape;
// a hex digit in its place would be read as part of it.
const char* const kGoldenRunbook =
    "# Project setup bootstrap for lantern\n"
    "\n"
    "This runbook was auto-generated from a read-only workspace scan when Mossvane first opened the project. "
    "It "
    "is meant to give an agent or a newly-joining developer the fastest path to understanding how this "
    "codebase "
    "is configured, built, and launched. Confirm the details below against the linked docs before relying on "
    "them.\n"
    "\n"
    "## What to read first\n"
    "- `README.md` \xE2\x80\x94 top-level README\n"
    "- `docs/setup.md` \xE2\x80\x94 setup or onboarding instructions\n"
    "\n"
    "## Project snapshot\n"
    "- Languages detected: JavaScript/TypeScript, TypeScript.\n"
    "- Package/config manifests:\n"
    "  - `package.json` (npm, package `lantern`)\n"
    "  - `tools/Makefile` (Make)\n"
    "- Notable structure:\n"
    "  - `src` \xE2\x80\x94 source code\n"
    "  - `docs` \xE2\x80\x94 documentation\n"
    "\n"
    "## Setup-sensitive files and directories\n"
    "- `.env.example` \xE2\x80\x94 environment template\n"
    "- `compose.yaml` \xE2\x80\x94 local service stack\n"
    "- `db` \xE2\x80\x94 database assets\n"
    "\n"
    "## Candidate commands\n"
    "\n"
    "### Install dependencies\n"
    "- `npm install` \xE2\x80\x94 from `package.json`\n"
    "\n"
    "### Run\n"
    "- `docker compose up` \xE2\x80\x94 from `compose.yaml`\n"
    "- `npm run dev` \xE2\x80\x94 from `package.json scripts`\n"
    "\n"
    "### Build\n"
    "- `npm run build` \xE2\x80\x94 from `package.json scripts`\n"
    "\n"
    "### Test\n"
    "- `npm run test` \xE2\x80\x94 from `package.json scripts`\n"
    "\n"
    "### Format\n"
    "- `cd tools; make fmt` \xE2\x80\x94 from `tools/Makefile`\n"
    "\n"
    "### Lint\n"
    "- `npm run lint` \xE2\x80\x94 from `package.json scripts`\n"
    "\n"
    "## What to confirm next\n"
    "- Verify which command(s) are the canonical local startup path, especially if multiple apps or services "
    "were detected.\n"
    "- Capture any required secrets, env-file copying, appsettings overrides, database bootstrap, and "
    "external "
    "service prerequisites once confirmed.\n"
    "- If the docs disagree with detected defaults, prefer the docs and update `AGENTS.md` or this artifact "
    "with "
    "the resolved truth.\n";

// The commands stand in snapshot order, so npm install comes last here although the runbook shows
// its section first. The lint and format commands are missing because the memory takes only run,
// build, test and install commands.
const char* const kGoldenMemory =
    "First-open scan captured how this repo is configured, built, and launched. Read the Project setup "
    "bootstrap "
    "runbook and linked docs before guessing commands. Docs: README.md, docs/setup.md. Candidate commands: "
    "docker "
    "compose up; npm run dev; npm run build; npm run test; npm install. Setup files: .env.example, "
    "compose.yaml, "
    "db.";

// Writes a small project into a fresh temporary directory for each test. The golden texts describe
// exactly these files, so adding or changing one here can change what they must say.
class Bootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    // Both commands can also be derived from package.json. The golden runbook lists each once and
    // names package.json, not the README, as the source.
    write("README.md", "# Lantern\n```bash\nnpm install\nnpm run dev\n```\n");
    // The same holds for this command, which the golden runbook credits to compose.yaml.
    write("docs/setup.md", "Start the services:\n$ docker compose up\n");
    // The four scripts become the run, build, test and lint commands, each written as "npm run"
    // with the script's name.
    write(
        "package.json",
        R"({"name": "lantern", "scripts": {"dev": "vite", "build": "vite build", "test": "vitest", "lint": "eslint ."}})");
    // Lying in a subfolder, its target turns into "cd tools; make fmt", and the name fmt puts it
    // under Format.
    write("tools/Makefile", "fmt:\n\tprettier -w .\n");
    write("src/main.ts", "export {};\n");
    write("compose.yaml", "services: {}\n");
    write(".env.example", "PORT=3000\n");
    // The empty file is there only to make the folder exist; the runbook lists the folder as "db".
    write("db/.keep", "");
  }

  void write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::FILE* f = std::fopen((root_ / relative).c_str(), "w");
    // ASSERT_NE returns from this helper only, not from the test that called it, and it compiles
    // only because the helper returns void.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }

  // Picks out the memories by tag, the same test the job makes before it files one.
  std::vector<MemoryRecord> bootstrap_memories() const {
    std::vector<MemoryRecord> out;
    for (const MemoryRecord& m : load_project_memories_or_empty(root_)) {
      if (std::find(m.tags.begin(), m.tags.end(), kBootstrapTag) != m.tags.end()) out.push_back(m);
    }
    return out;
  }

  // Has to be declared before root_: members are initialised in declaration order, and root_ is
  // built from this one.
  testing::TempDir dir_;
  fs::path root_ = dir_ / "lantern";
};

TEST_F(Bootstrap, FilesTheGoldenRunbookAndOneFactMemory) {
  const FirstOpenScanReport report = run_first_open_scan_job(root_);
  ASSERT_TRUE(report.artifact_id);
  ASSERT_TRUE(report.memory_id);

  // Looked up in the library, not taken from the report. Matching ids show that the lookup a later
  // open relies on finds this very artifact.
  const std::optional<Artifact> artifact = find_setup_bootstrap_artifact(root_);
  ASSERT_TRUE(artifact);
  EXPECT_EQ(artifact->id, *report.artifact_id);
  EXPECT_EQ(artifact->title, "Project setup bootstrap for lantern");
  EXPECT_EQ(artifact->kind, ArtifactKind::Runbook);
  EXPECT_EQ(artifact->tags,
            (std::vector<std::string>{"project-bootstrap", "setup", "onboarding", "auto-generated"}));
  EXPECT_EQ(artifact->provenance.evidence,
            (std::vector<std::string>{"Generated from a read-only workspace scan on first open."}));
  // Two docs, two manifests and three setup files merged in byte order: the dot sorts before
  // capitals, and capitals before small letters, so README.md stands ahead of compose.yaml.
  EXPECT_EQ(artifact->provenance.linked_files,
            (std::vector<std::string>{".env.example", "README.md", "compose.yaml", "db", "docs/setup.md",
                                      "package.json", "tools/Makefile"}));
  const Result<std::string> body = read_artifact_body(root_, artifact->slug);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, kGoldenRunbook);

  const std::vector<MemoryRecord> memories = bootstrap_memories();
  // Has to stop the test on a mismatch, because the lines below index the first element.
  ASSERT_EQ(memories.size(), 1u);
  EXPECT_EQ(memories[0].id, *report.memory_id);
  EXPECT_EQ(memories[0].kind, MemoryKind::Fact);
  EXPECT_EQ(memories[0].tags, (std::vector<std::string>{"project-bootstrap", "setup", "onboarding"}));
  EXPECT_EQ(memories[0].text, kGoldenMemory);
}

TEST_F(Bootstrap, ReopeningWritesNothingAndALostRunbookComesBackWithoutASecondMemory) {
  ASSERT_TRUE(run_first_open_scan_job(root_).artifact_id);
  const fs::path artifacts = artifacts_path(root_);
  // Holds the raw bytes of both stores before the second run, so any rewrite that changes a single
  // byte shows up below.
  const std::string library = file_text(artifacts);
  const std::string memories = file_text(brain_memories_path(root_));

  // This run ends at the check for an existing runbook, before any scan, and so both ids are
  // empty.
  const FirstOpenScanReport again = run_first_open_scan_job(root_);
  EXPECT_FALSE(again.artifact_id);
  EXPECT_FALSE(again.memory_id);
  EXPECT_EQ(file_text(artifacts), library);
  EXPECT_EQ(file_text(brain_memories_path(root_)), memories);

  // The runbook deleted, its memory kept: a new runbook, still one memory.
  ASSERT_TRUE(save_artifacts(root_, {}));
  // The lookup now misses, so the scan runs and files a runbook again, while the surviving
  // memory's tag stops a second one.
  const FirstOpenScanReport refiled = run_first_open_scan_job(root_);
  EXPECT_TRUE(refiled.artifact_id);
  EXPECT_FALSE(refiled.memory_id);
  EXPECT_TRUE(find_setup_bootstrap_artifact(root_));
  EXPECT_EQ(bootstrap_memories().size(), 1u);
}

// Builds snapshots by hand, so no scan or disk is involved and each limit can be reached exactly.
TEST(BootstrapTexts, OnlySetupFilesAndTheMemorysLimits) {
  ProjectSnapshot only_files;
  only_files.name = "  ";
  // Structure entries take the label first and the path second, while the setup files below take
  // the path first. Swapping the strings would still compile.
  only_files.structure = {{"source code", "src"}};
  EXPECT_TRUE(bootstrap_snapshot_is_empty(only_files));
  // One setup file is enough to turn the snapshot from empty to worth filing.
  only_files.setup_files = {{".env", "environment configuration"}};
  EXPECT_FALSE(bootstrap_snapshot_is_empty(only_files));
  const std::string text = bootstrap_runbook_text(only_files);
  // The blank name leaves the title without "for", followed directly by the empty line.
  EXPECT_TRUE(text.starts_with("# Project setup bootstrap\n\nThis runbook"));
  EXPECT_NE(text.find("## What to read first\n- No obvious setup docs were detected."), std::string::npos);
  // With no languages or manifests, the structure list comes straight after the heading.
  EXPECT_NE(text.find("## Project snapshot\n- Notable structure:\n  - `src` \xE2\x80\x94 source code\n"),
            std::string::npos);
  EXPECT_NE(text.find("- `.env` \xE2\x80\x94 environment configuration\n"), std::string::npos);
  EXPECT_NE(text.find("## Candidate commands\n- No install/build/run/test commands were detected."),
            std::string::npos);
  // The sentences for docs and commands are left out entirely, with no double space where they
  // would stand.
  EXPECT_EQ(
      bootstrap_memory_text(only_files),
      "First-open scan captured how this repo is configured, built, and launched. Read the Project setup "
      "bootstrap runbook and linked docs before guessing commands. Setup files: .env.");

  // Goes past each cap of the memory: seven run commands against six, six docs against four and
  // seven setup files against five.
  ProjectSnapshot many;
  for (int i = 1; i <= 7; ++i) many.commands.push_back({"run" + std::to_string(i), "", CommandKind::Run});
  many.commands.push_back({"fmt", "Makefile", CommandKind::Format});
  for (int i = 1; i <= 6; ++i)
    many.setup_docs.push_back({"doc" + std::to_string(i) + ".md", "component README"});
  for (int i = 1; i <= 7; ++i)
    many.setup_files.push_back({"f" + std::to_string(i), "environment configuration"});
  const std::string memory = bootstrap_memory_text(many);
  // The full stop after doc4.md is part of the match, so a fifth doc would make it fail.
  EXPECT_NE(memory.find("Docs: doc1.md, doc2.md, doc3.md, doc4.md. "), std::string::npos);
  EXPECT_NE(memory.find("Candidate commands: run1; run2; run3; run4; run5; run6. "), std::string::npos);
  EXPECT_TRUE(memory.ends_with("Setup files: f1, f2, f3, f4, f5."));
  // The runbook has no caps, so the seventh command, cut from the memory, still appears here.
  const std::string runbook = bootstrap_runbook_text(many);
  EXPECT_NE(runbook.find("- `run7`\n"), std::string::npos);  // no source, no "from"
  EXPECT_NE(runbook.find("\n### Format\n- `fmt` \xE2\x80\x94 from `Makefile`\n"), std::string::npos);
}

TEST(BootstrapJob, AFolderOnlyProjectGetsNothingButTheUpkeepAndTheRelease) {
  testing::TempDir dir;
  fs::create_directories(dir / "src");
  // The count has to start at zero, or the zero at the end would say nothing about this job's
  // ticket.
  ASSERT_EQ(open_jobs_count(), 0u);
  // Only growth is checked below, so the test does not depend on how many builds the upkeep makes.
  const std::uint64_t builds = recall_index_builds_for_testing();
  // std::in_place constructs the ticket inside the optional, so the gate is raised before the job
  // is entered.
  const FirstOpenScanReport report =
      run_first_open_scan_job(dir.path(), std::optional<OpenJobTicket>(std::in_place));
  EXPECT_FALSE(report.artifact_id);
  EXPECT_FALSE(find_setup_bootstrap_artifact(dir.path()));
  EXPECT_TRUE(load_project_memories_or_empty(dir.path()).empty());
  EXPECT_GT(recall_index_builds_for_testing(), builds);  // the index was opened (and so built)
  EXPECT_EQ(open_jobs_count(), 0u);
}

TEST(BootstrapJob, AThrowingScanStillReleasesTheGate) {
  testing::TempDir dir;
  ASSERT_EQ(open_jobs_count(), 0u);
  // The scanner's return type has to be spelled out: a lambda that only throws would deduce void,
  // which does not fit ProjectScanner.
  const FirstOpenScanReport report = run_first_open_scan_job(
      dir.path(), std::optional<OpenJobTicket>(std::in_place),
      [](const fs::path&) -> ProjectSnapshot { throw std::runtime_error("disk gone"); });
  // Getting here at all shows that the exception stayed inside the job.
  EXPECT_FALSE(report.artifact_id);
  EXPECT_EQ(open_jobs_count(), 0u);
}

TEST_F(Bootstrap, AWarmupDuringTheScanOpensTheIndexAfterIt) {
  ASSERT_EQ(open_jobs_count(), 0u);
  // Raised before the warm-up thread exists. Raised any later, the warm-up could find a count of
  // zero and run ahead of the scan.
  std::optional<OpenJobTicket> gate(std::in_place);  // raised by the opening, before the job starts
  std::atomic<bool> runbook_seen{false};
  // Starts at a value the final check rejects, as runbook_seen does, so the test cannot pass if
  // the callback never runs.
  std::atomic<std::uint32_t> open_scans{99};
  std::thread warm([&] {
    // The callback stands in for opening the index and records what the warm-up would see at that
    // moment.
    run_index_warmup_job(root_, [&](const fs::path& root) {
      open_scans = open_jobs_count();
      runbook_seen = find_setup_bootstrap_artifact(root).has_value();
    });
  });
  (void)run_first_open_scan_job(root_, std::move(gate));
  // Joined before the results are read and before the locals captured by reference go away.
  warm.join();
  EXPECT_EQ(open_scans.load(), 0u);
  EXPECT_TRUE(runbook_seen.load());
}

}  // namespace
}  // namespace mossvane
