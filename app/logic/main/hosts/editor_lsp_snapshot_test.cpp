// The agent's code-intelligence snapshot from the front editor's language
// data: problems in their order with their severities, and the last
// navigation answering the Definition and References tools.
#include <gtest/gtest.h>

#include "main/hosts/editor_snapshot.hpp"
#include "main/hosts/editor_tabs_host.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

lsp::LspDiagnostic diagnostic(const std::string& uri, std::uint8_t severity, std::uint32_t line) {
  lsp::LspDiagnostic d;
  d.uri = uri;
  d.severity = severity;
  d.message = "at " + std::to_string(line);
  d.range = {line, 2, line, 5};
  return d;
}

class EditorLspSnapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.workspace_view.workspace_path = root_;
    app_.workspace_view.editor.workspace_root = root_;
    app_.editor_intelligence = std::make_shared<EditorIntelligence>();
    install_editor_tabs_host(app_);
  }
  fs::path root_ = "/home/dev/project";
  App app_;
};

TEST_F(EditorLspSnapshot, AnErrorStaysAnErrorAndAWarningAWarningAheadOfManyHints) {
  auto& by = app_.workspace_view.editor.lsp.diagnostics_by_uri;
  const std::string a = lsp::path_to_uri(root_ / "src/a.cpp");
  const std::string b = lsp::path_to_uri(root_ / "src/b.cpp");
  for (std::uint32_t i = 0; i < 250; ++i) by[a].diagnostics.push_back(diagnostic(a, 3, i));
  by[b].diagnostics.push_back(diagnostic(b, 1, 7));
  by[b].diagnostics.push_back(diagnostic(b, 0, 9));
  ++app_.workspace_view.editor.lsp.diagnostics_revision;
  publish_editor_snapshot(app_);
  const DiagnosticsAnswer all = app_.editor_intelligence->diagnostics(root_, std::nullopt, 200);
  ASSERT_EQ(all.diagnostics.size(), 200u);
  EXPECT_EQ(all.diagnostics[0].severity, DiagnosticSeverity::error);
  EXPECT_EQ(all.diagnostics[0].file_path, "src/b.cpp");
  EXPECT_EQ(all.diagnostics[0].range.start.line, 10u);
  EXPECT_EQ(all.diagnostics[0].range.start.column, 3u);
  EXPECT_EQ(all.diagnostics[1].severity, DiagnosticSeverity::warning);
  EXPECT_EQ(all.diagnostics[2].severity, DiagnosticSeverity::hint);
}

TEST_F(EditorLspSnapshot, TheLastNavigationAnswersDefinitionAtTheOriginIdentifier) {
  NavigationTarget t;
  t.file_path = "src/main.cpp";
  t.name = "helper";
  t.source = "lsp";
  t.range = SourceRange{{3, 10}, {3, 15}};
  CodeSymbol def;
  def.file_path = "src/helper.cpp";
  def.name = "helper";
  def.range = SourceRange{{1, 5}, {1, 11}};
  t.definitions.push_back(def);
  app_.workspace_view.editor.last_navigation = t;
  publish_editor_snapshot(app_);
  for (std::uint64_t column : {10u, 12u, 15u}) {
    const NavigationAnswer at = app_.editor_intelligence->definitions_at(root_, "main.cpp", 3, column, 10);
    ASSERT_EQ(at.status, IntelligenceStatus::available) << column;
    ASSERT_EQ(at.symbols.size(), 1u);
    EXPECT_EQ(at.symbols[0].file_path, "src/helper.cpp");
  }
  EXPECT_EQ(app_.editor_intelligence->definitions_at(root_, "main.cpp", 3, 16, 10).status,
            IntelligenceStatus::unavailable);
}

}  // namespace
}  // namespace mossvane
