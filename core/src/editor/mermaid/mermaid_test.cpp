// Diagrams from source to pixels: the detection table row by row, the
// preprocessing, each kind's parse and layout (counts, a child below its
// parent, lifelines equally apart, slice angles from the values), painter
// goldens on small rasters, the size limit and the alpha conversion, and
// whole renders with the window's DejaVu face.
#include "editor/mermaid/mermaid_render.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "editor/mermaid/mermaid_detect.hpp"
#include "editor/mermaid/mermaid_diagrams.hpp"
#include "editor/mermaid/mermaid_layout.hpp"
#include "editor/mermaid/mermaid_paint.hpp"
#include "hostile_diagrams.hpp"

namespace mossvane::mermaid {
namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPi = 3.14159265358979323846;

// Each row gives a source, the renderer settings for flowcharts, classes and states, and the type
// expected. The settings matter as much as the text: `flowchart TD` is `flowchart-v2` on its own,
// `flowchart-elk` with `elk`, and no type at all with `dagre-d3`.
TEST(MermaidDetect, TheTableRowByRow) {
  const struct {
    const char* source;
    const char* flow;
    const char* cls;
    const char* state;
    const char* type;
  } rows[] = {
      {"  Error \n", "", "", "", "error"},
      {"---\nbroken", "", "", "", "---"},
      {"flowchart-elk TD", "", "", "", "flowchart-elk"},
      {"graph TD", "elk", "", "", "flowchart-elk"},
      {"flowchart LR", "elk", "", "", "flowchart-elk"},
      {"mindmap\n root", "", "", "", "mindmap"},
      {"architecture-beta", "", "", "", "architecture"},
      {"zenuml", "", "", "", "zenuml"},
      {"  C4Context", "", "", "", "c4"},
      {"title x\nC4Deployment", "", "", "", "c4"},
      {"kanban", "", "", "", "kanban"},
      {"classDiagram-v2", "", "", "", "classDiagram"},
      {"classDiagram", "", "dagre-wrapper", "", "classDiagram"},
      {"classDiagram", "", "", "", "class"},
      {"erDiagram", "", "", "", "er"},
      {"gantt", "", "", "", "gantt"},
      {"info", "", "", "", "info"},
      {"pie title x", "", "", "", "pie"},
      {"requirementDiagram", "", "", "", "requirement"},
      {"sequenceDiagram", "", "", "", "sequence"},
      {"flowchart TD", "", "", "", "flowchart-v2"},
      {"graph TD", "dagre-wrapper", "", "", "flowchart-v2"},
      {"flowchart TD", "dagre-d3", "", "", ""},
      {"graph TD", "", "", "", "flowchart"},
      {"graph TD", "dagre-d3", "", "", "flowchart"},
      {"timeline", "", "", "", "timeline"},
      {"gitGraph", "", "", "", "gitGraph"},
      {"stateDiagram-v2", "", "", "", "stateDiagram"},
      {"stateDiagram", "", "", "dagre-wrapper", "stateDiagram"},
      {"stateDiagram", "", "", "", "state"},
      {"journey", "", "", "", "journey"},
      {"quadrantChart", "", "", "", "quadrantChart"},
      {"sankey-beta", "", "", "", "sankey"},
      {"packet-beta", "", "", "", "packet"},
      {"xychart-beta", "", "", "", "xychart"},
      {"block-beta", "", "", "", "block"},
      {"radar-beta", "", "", "", "radar"},
      {"radar", "", "", "", ""},
      {"treemap", "", "", "", "treemap"},
      {"Graph TD", "", "", "", ""},
      {"\n\n  sequenceDiagram", "", "", "", "sequence"},
  };
  // `EXPECT_EQ` lets the loop go on after a mismatch, and the message names the source and
  // flowchart setting, so one run shows every row that fails.
  for (const auto& row : rows) {
    DetectConfig config{row.flow, row.cls, row.state, ""};
    EXPECT_EQ(detect_diagram_type(row.source, config), row.type) << row.source << " / " << row.flow;
  }
}

// Detection works on what preprocessing leaves, so the two are tested together: the setting found
// in the front matter decides the type of the text that follows it.
TEST(MermaidDetect, FrontMatterConfigAndCommentsComeOffFirst) {
  Preprocessed pre = preprocess_mermaid(
      "---\ntitle: x\nconfig:\n  flowchart:\n    defaultRenderer: elk\n---\ngraph TD\n%% a comment\nA-->B %% "
      "tail\n");
  EXPECT_EQ(pre.config.flowchart_renderer, "elk");
  // A line holding only a comment disappears whole, while a comment after a statement goes with
  // the blank before it and leaves the line break.
  EXPECT_EQ(pre.text, "graph TD\nA-->B\n");
  EXPECT_EQ(detect_diagram_type(pre.text, pre.config), "flowchart-elk");
  DetectConfig elk{"elk", "", "", ""};
  // The flowchart-v2 row is not reached for "elk" (row 3 comes first).
  EXPECT_EQ(detect_diagram_type("flowchart TD", elk), "flowchart-elk");
  // An unclosed block stays in the text and row 2 names it.
  Preprocessed open = preprocess_mermaid("---\ntitle: x\ngraph TD\n");
  DetectConfig none;
  EXPECT_EQ(detect_diagram_type(open.text, none), "---");
}

// Stands in for the font: every byte is 0.6 of the size wide, so `Hello` at size 10 measures 30.
// The layout tests can thus run without a font installed.
double measure(std::string_view text, double size) { return static_cast<double>(text.size()) * size * 0.6; }

TEST(MermaidLayouts, AFlowchartFromItsStatements) {
  auto g = parse_flowchart(
      "flowchart TD\n  A[Start] --> B{Is it?}\n  B -->|Yes| C(Done)\n  B -- No --> D((Retry))\n  D -.-> A; C "
      "==> E\n"
      "  F & G --> H\n  classDef x fill:#f00\n");
  ASSERT_TRUE(g) << g.error().text();
  // A to H, each made by its first mention; `classDef` adds none.
  ASSERT_EQ(g->nodes.size(), 8u);
  EXPECT_EQ(g->nodes[0].label, "Start");
  EXPECT_EQ(g->nodes[1].shape, NodeShape::Diamond);
  EXPECT_EQ(g->nodes[2].shape, NodeShape::Round);
  EXPECT_EQ(g->nodes[3].shape, NodeShape::Circle);
  // Chained and joined statements count one by one: the `;` separates D to A from C to E, and `F &
  // G --> H` makes two edges, which brings the total to seven.
  ASSERT_EQ(g->edges.size(), 7u);
  EXPECT_EQ(g->edges[1].label, "Yes");
  EXPECT_EQ(g->edges[2].label, "No");
  EXPECT_EQ(g->edges[3].style, LineStyle::Dotted);
  EXPECT_EQ(g->edges[4].style, LineStyle::Thick);
  // An arrow without a target and an unknown direction fail the parse instead of giving a partial
  // graph.
  EXPECT_FALSE(parse_flowchart("flowchart TD\n  A --> \n"));
  EXPECT_FALSE(parse_flowchart("flowchart sideways\n"));

  auto layout = layout_graph(*g, measure);
  ASSERT_TRUE(layout) << layout.error().text();
  EXPECT_EQ(layout->nodes.size(), 8u);
  EXPECT_EQ(layout->edges.size(), 7u);
  int labels = 0;
  // An edge needs two points to be drawn at all, and only the two labelled ones, `Yes` and `No`,
  // may carry text after layout.
  for (const LaidEdge& e : layout->edges) {
    EXPECT_GE(e.points.size(), 2u);
    labels += e.edge.label.empty() ? 0 : 1;
  }
  EXPECT_EQ(labels, 2);
  // Top-down: each child lies below its parent.
  EXPECT_GT(layout->nodes[1].y, layout->nodes[0].y + layout->nodes[0].h / 2);
  EXPECT_GT(layout->nodes[2].y, layout->nodes[1].y);
  // x is a node's centre, so half its width on either side must stay within the picture.
  for (const LaidNode& n : layout->nodes) {
    EXPECT_GE(n.x - n.w / 2, 0);
    EXPECT_LE(n.x + n.w / 2, layout->width);
  }
  // Left to right: the child to the right.
  auto lr = layout_graph(*parse_flowchart("graph LR\nA --> B\n"), measure);
  ASSERT_TRUE(lr);
  EXPECT_GT(lr->nodes[1].x, lr->nodes[0].x);
  // In a left-to-right graph two linked nodes share a row; a unit of difference is allowed for the
  // layout's rounding.
  EXPECT_NEAR(lr->nodes[1].y, lr->nodes[0].y, 1.0);
}

// Covers how a node's look is put together from several sources, which are listed here in an order
// that makes each rule visible: classes used before they are defined, a default class, and a style
// of the node's own.
TEST(MermaidLayouts, FlowchartColoursFromStyleClassDefAndClass) {
  auto g = parse_flowchart(
      "flowchart LR\n"
      "  classDef hot fill:#f96,stroke:#333,stroke-width:4px,color:#fff\n"
      "  classDef default fill:#eee\n"
      "  A:::hot --> B\n"
      "  C --> D[Done]:::hot\n"
      "  class C,D cool\n"
      "  classDef cool fill:lightblue;\n"
      "  style D fill:#0f0,stroke:red\n");
  ASSERT_TRUE(g) << g.error().text();
  ASSERT_EQ(g->nodes.size(), 4u);
  struct Case {
    const char* id;
    NodeLook look;
  };
  // D shows the mix: fill and stroke come from its own style line, while the text colour and width
  // 4 are left over from `hot`. B has no class named and so gets the default fill alone.
  const Case cases[] = {
      {"A", {"#f96", "#333", "#fff", 4}},
      {"B", {"#eee", "", "", 0}},
      {"C", {"lightblue", "", "", 0}},    // the class line came before its classDef
      {"D", {"#0f0", "red", "#fff", 4}},  // its own style wins over both classes
  };
  for (const Case& c : cases) {
    // Nodes are looked up by id, so these cases don't depend on the order the parser stores them
    // in.
    const auto n =
        std::find_if(g->nodes.begin(), g->nodes.end(), [&](const GraphNode& x) { return x.id == c.id; });
    ASSERT_NE(n, g->nodes.end()) << c.id;
    EXPECT_EQ(n->look, c.look) << c.id << ": " << n->look.fill << " " << n->look.stroke << " "
                               << n->look.color;
  }
  EXPECT_EQ(g->nodes[3].label, "Done");
  EXPECT_EQ(g->edges.size(), 2u);
  // A style, class definition or class line that lacks its second part is an error, as is `:::`
  // without a name.
  for (const char* bad : {"flowchart TD\n  style A\n", "flowchart TD\n  classDef x\n",
                          "flowchart TD\n  class A\n", "flowchart TD\n  A::: --> B\n"}) {
    EXPECT_FALSE(parse_flowchart(bad)) << bad;
  }
  // A short hex colour doubles each digit, so `#f96` is ff, 99, 66 or 255, 153, 102. Names match
  // in any case and with blanks around them; a form that can't be read gives no colour.
  const std::pair<const char*, std::optional<std::array<std::uint8_t, 3>>> colours[] = {
      {"#f96", std::array<std::uint8_t, 3>{255, 153, 102}},
      {"#FF9966", std::array<std::uint8_t, 3>{255, 153, 102}},
      {"Red", std::array<std::uint8_t, 3>{255, 0, 0}},
      {" lightblue ", std::array<std::uint8_t, 3>{173, 216, 230}},
      {"#12", std::nullopt},
      {"#ggg", std::nullopt},
      {"rgb(1,2,3)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, rgb] : colours) EXPECT_EQ(parse_css_colour(text), rgb) << text;
}

// Nested, titled and empty blocks in one source; the parse is checked first, then the geometry of
// the same graph.
TEST(MermaidLayouts, SubgraphsHoldTheirNodesInsideTheirBoxes) {
  auto g = parse_flowchart(
      "flowchart TB\n"
      "  X --> A\n"
      "  subgraph one [First block]\n"
      "    A --> B\n"
      "    subgraph two\n"
      "      C\n"
      "    end\n"
      "  end\n"
      "  B --> C\n"
      "  subgraph three\n"
      "  end\n");
  ASSERT_TRUE(g) << g.error().text();
  ASSERT_EQ(g->subgraphs.size(), 3u);
  EXPECT_EQ(g->subgraphs[0].id, "one");
  EXPECT_EQ(g->subgraphs[0].title, "First block");
  // A block lists only its direct members: C belongs to `two`, which names `one` as its parent by
  // index 0. A parent of -1 marks a block at the top level.
  EXPECT_EQ(g->subgraphs[0].nodes, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(g->subgraphs[0].parent, -1);
  EXPECT_EQ(g->subgraphs[1].title, "two");
  EXPECT_EQ(g->subgraphs[1].nodes, (std::vector<std::string>{"C"}));
  EXPECT_EQ(g->subgraphs[1].parent, 0);
  // A block without nodes is kept, and further down it still gets a cluster of its own in the
  // layout.
  EXPECT_TRUE(g->subgraphs[2].nodes.empty());
  EXPECT_EQ(g->edges.size(), 3u);
  // Blocks and `end` lines must pair up: one left open and one closed without being opened both
  // fail.
  EXPECT_FALSE(parse_flowchart("flowchart TB\n  subgraph a\n  A\n"));
  EXPECT_FALSE(parse_flowchart("flowchart TB\n  A\n  end\n"));

  auto layout = layout_graph(*g, measure);
  ASSERT_TRUE(layout) << layout.error().text();
  ASSERT_EQ(layout->clusters.size(), 3u);
  // Tests the node's whole box and not just its centre; the node is stored by centre and size, the
  // cluster by corners.
  auto inside = [](const LaidCluster& c, const LaidNode& n) {
    return n.x - n.w / 2 >= c.x0 && n.x + n.w / 2 <= c.x1 && n.y - n.h / 2 >= c.y0 && n.y + n.h / 2 <= c.y1;
  };
  const LaidCluster& one = layout->clusters[0];
  const LaidCluster& two = layout->clusters[1];
  EXPECT_EQ(one.title, "First block");
  EXPECT_TRUE(inside(one, layout->nodes[1])) << "A";
  EXPECT_TRUE(inside(one, layout->nodes[2])) << "B";
  EXPECT_TRUE(inside(two, layout->nodes[3])) << "C";
  // X was named before the block opened and is only linked to A, which must not pull it into the
  // box.
  EXPECT_FALSE(inside(one, layout->nodes[0])) << "X stays outside";
  // The inner block sits within the outer one, its title within its box.
  EXPECT_TRUE(two.x0 >= one.x0 && two.x1 <= one.x1 && two.y0 >= one.y0 && two.y1 <= one.y1);
  EXPECT_TRUE(one.title_x > one.x0 && one.title_x < one.x1 && one.title_y > one.y0 && one.title_y < one.y1);
}

// Both kinds are parsed into the same graph structure as flowcharts and go through the same
// `layout_graph`.
TEST(MermaidLayouts, StateAndClassDiagrams) {
  auto s = parse_state_diagram(
      "stateDiagram-v2\n [*] --> Still\n Still --> Moving : push\n state \"Crashed hard\" as Crash\n"
      " Moving --> Crash\n Crash --> [*]\n");
  ASSERT_TRUE(s) << s.error().text();
  // `[*]` counts twice, as a start when a line leaves it and as an end when a line reaches it;
  // with Still, Moving and Crash that makes five.
  ASSERT_EQ(s->nodes.size(), 5u);
  EXPECT_EQ(s->nodes[0].shape, NodeShape::Start);
  EXPECT_EQ(s->nodes[3].label, "Crashed hard");
  EXPECT_EQ(s->nodes[4].shape, NodeShape::End);
  EXPECT_EQ(s->edges.size(), 4u);
  EXPECT_EQ(s->edges[1].label, "push");
  auto sl = layout_graph(*s, measure);
  ASSERT_TRUE(sl);
  EXPECT_LT(sl->nodes[0].y, sl->nodes[1].y) << "the start above its first state";

  auto c = parse_class_diagram(
      "classDiagram\n Animal <|-- Duck\n Animal : +int age\n Animal : +isMammal()\n class Duck {\n +String "
      "beak\n"
      " +swim()\n }\n Duck \"1\" *-- \"many\" Egg : lays\n");
  ASSERT_TRUE(c) << c.error().text();
  // Egg is never declared; its relation to Duck is enough to create it.
  ASSERT_EQ(c->nodes.size(), 3u);
  EXPECT_EQ(c->nodes[0].attributes, std::vector<std::string>{"+int age"});
  // Members with parentheses are filed as methods and the rest as attributes, whether they come on
  // a line of their own or inside a class body.
  EXPECT_EQ(c->nodes[0].methods, std::vector<std::string>{"+isMammal()"});
  EXPECT_EQ(c->nodes[1].methods, std::vector<std::string>{"+swim()"});
  ASSERT_EQ(c->edges.size(), 2u);
  EXPECT_EQ(c->edges[0].start, Marker::Triangle);
  EXPECT_EQ(c->edges[1].start, Marker::FilledDiamond);
  EXPECT_EQ(c->edges[1].to, "Egg");
  EXPECT_EQ(c->edges[1].label, "lays");
  auto cl = layout_graph(*c, measure);
  ASSERT_TRUE(cl);
  // Animal has two members and Egg none, so the comparison shows that member lines add to the
  // height.
  EXPECT_GT(cl->nodes[0].h, cl->nodes[2].h) << "members make a box taller";
  EXPECT_GT(cl->nodes[1].y, cl->nodes[0].y);
}

TEST(MermaidLayouts, SequenceLifelinesAreEquallyApart) {
  auto d = parse_sequence_diagram(
      "sequenceDiagram\n participant A as Alice\n participant B\n A->>B: Hello\n B-->>C: a much longer "
      "message "
      "text here\n C-xA: no\n Note over A,B: both\n loop daily\n A->>A: self\n end\n");
  ASSERT_TRUE(d) << d.error().text();
  // C is declared nowhere and joins the list at its first message, after the declared
  // participants.
  EXPECT_EQ(d->ids, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(d->labels[0], "Alice");
  // Four arrows and one note. Notes are kept in the same list as messages, which keeps their
  // order, and the loop's own lines add nothing to the count.
  ASSERT_EQ(d->messages.size(), 5u);
  EXPECT_TRUE(d->messages[1].dotted);
  EXPECT_TRUE(d->messages[3].note);
  EXPECT_FALSE(parse_sequence_diagram("sequenceDiagram\n A says hi\n"));
  const SequenceLayout l = layout_sequence(*d, measure);
  ASSERT_EQ(l.participants.size(), 3u);
  const double gap = l.participants[1].x - l.participants[0].x;
  EXPECT_NEAR(l.participants[2].x - l.participants[1].x, gap, 1e-9);
  // One gap is used for all lifelines, so the widest text between two neighbours sets it for the
  // others too.
  EXPECT_GE(gap, measure("a much longer message text here", kTextSize)) << "room for the widest message";
  // Strictly increasing y means that no two messages, nor a note and a message, share a line.
  for (std::size_t i = 1; i < l.messages.size(); ++i) EXPECT_GT(l.messages[i].y, l.messages[i - 1].y);
  EXPECT_LE(l.participants.back().x + l.participants.back().box_w / 2, l.width);
}

TEST(MermaidLayouts, PieAnglesFollowTheValues) {
  auto d = parse_pie("pie showData title Pets\n \"Dogs\" : 30\n \"Cats\" : 60\n \"Fish\" : 10.0\n");
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(d->title, "Pets");
  EXPECT_TRUE(d->show_data);
  ASSERT_EQ(d->slices.size(), 3u);
  // A value that isn't a number and a pie without slices are both refused.
  EXPECT_FALSE(parse_pie("pie\n \"Dogs\" : lots\n"));
  EXPECT_FALSE(parse_pie("pie\n"));
  const PieLayout l = layout_pie(*d, measure);
  ASSERT_EQ(l.slices.size(), 3u);
  EXPECT_NEAR(l.slices[0].start, 0, 1e-12);
  // The values sum to 100, so Dogs with 30 take 0.3 of the circle and Cats with 60 take 0.6.
  // Slices follow each other from 0 without gaps, which puts the end of the last at a full turn.
  EXPECT_NEAR(l.slices[0].end - l.slices[0].start, 2 * kPi * 0.3, 1e-9);
  EXPECT_NEAR(l.slices[1].end - l.slices[1].start, 2 * kPi * 0.6, 1e-9);
  EXPECT_NEAR(l.slices[2].end, 2 * kPi, 1e-9);
}

// Reads one pixel by its column and row, four bytes each, rows stored one after another. There is
// no bounds check, so x and y must lie inside the raster.
std::array<std::uint8_t, 4> pixel(const Raster& r, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.width + x) * 4;
  return {r.rgba[i], r.rgba[i + 1], r.rgba[i + 2], r.rgba[i + 3]};
}

// Exact colours on rasters of a few pixels, worked out by hand. The font is null because the
// scenes hold no text.
TEST(MermaidPainter, GoldensOnSmallRasters) {
  // A black square on whole pixels, a half-pixel edge, at scale 1.
  Scene s;
  s.width = 6;
  s.height = 4;
  // The square spans 1 to 3, which covers pixels 1 and 2 fully; pixel 3 begins where it ends and
  // stays white.
  s.items.emplace_back(ScenePath{{rect_contour(1, 1, 3, 3)}, Colour{0, 0, 0, 255}});
  // Starting at 4.5 it covers half of column 4: green and blue become 255 × 0.5 = 127.5, rounded
  // to 128, while red stays 255.
  s.items.emplace_back(ScenePath{{rect_contour(4.5, 0, 6, 4)}, Colour{255, 0, 0, 255}});
  auto r = paint_scene(s, 1, nullptr);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->width, 6);
  ASSERT_EQ(r->height, 4);
  using P = std::array<std::uint8_t, 4>;
  EXPECT_EQ(pixel(*r, 0, 0), (P{255, 255, 255, 255})) << "white ground";
  EXPECT_EQ(pixel(*r, 1, 1), (P{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*r, 2, 2), (P{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*r, 3, 3), (P{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*r, 4, 1), (P{255, 128, 128, 255})) << "half covered";
  EXPECT_EQ(pixel(*r, 5, 1), (P{255, 0, 0, 255}));

  // Scale 2 doubles every side; overlapping contours of one path are one.
  Scene u;
  u.width = 3;
  u.height = 2;
  u.items.emplace_back(
      ScenePath{{rect_contour(0, 0, 2, 2), rect_contour(1, 0, 3, 2)}, Colour{0, 0, 255, 128}});
  // The overlap of the two rectangles lies at 1 to 2 in the scene and so at pixels 2 and 3 here.
  // Blending alpha 128 over white once leaves red and green at 127; a second pass over the overlap
  // would bring them down to about 63.
  auto r2 = paint_scene(u, 2, nullptr);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->width, 6);
  EXPECT_EQ(pixel(*r2, 1, 1), pixel(*r2, 3, 1)) << "the overlap is not painted twice";
  EXPECT_EQ(pixel(*r2, 3, 1), (P{127, 127, 255, 255}));

  // A diagonal: coverage between the two sides.
  Scene d;
  d.width = 4;
  d.height = 4;
  // The edge runs corner to corner through pixel (2, 2). Its four sample lines cover 0.125, 0.375,
  // 0.625 and 0.875 of the width, on average one half, hence a value near 128.
  d.items.emplace_back(ScenePath{{Contour{{0, 0}, {4, 4}, {0, 4}}}, Colour{0, 0, 0, 255}});
  auto r3 = paint_scene(d, 1, nullptr);
  ASSERT_TRUE(r3);
  EXPECT_EQ(pixel(*r3, 0, 3)[0], 0);
  EXPECT_EQ(pixel(*r3, 3, 0)[0], 255);
  EXPECT_NEAR(pixel(*r3, 2, 2)[0], 128, 3);
}

TEST(MermaidPainter, RasterSidesStopAt8192) {
  // The limit itself is allowed: 4096 doubles to exactly 8192, while 4096.5 doubles to 8193 and is
  // refused.
  ASSERT_TRUE(raster_side(4096));
  EXPECT_EQ(*raster_side(4096), 8192);
  EXPECT_FALSE(raster_side(4096.5));
  // A raster never has a side of zero, so an empty size still gives one pixel.
  EXPECT_EQ(*raster_side(0), 1);
  EXPECT_EQ(*raster_side(10.2), 21);
  Scene wide;
  wide.width = 4096;
  wide.height = 1;
  auto ok = paint_scene(wide, 2, nullptr);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 8192);
  EXPECT_EQ(ok->height, 2);
  wide.width = 4096.5;
  // The same limit has to hold when reached through the painter, which returns the error instead
  // of allocating the buffer.
  EXPECT_FALSE(paint_scene(wide, 2, nullptr));
}

// Four pixels for the four cases: opaque and kept as it is, half transparent and scaled up (50 to
// 100), a colour greater than its alpha that clamps to 255, and fully transparent, which becomes
// all zeros.
TEST(MermaidPainter, PremultipliedBecomesStraight) {
  std::vector<std::uint8_t> px{10, 20, 30, 255, 50, 25, 0, 128, 200, 200, 200, 100, 9, 9, 9, 0};
  unpremultiply(px);
  EXPECT_EQ(px,
            (std::vector<std::uint8_t>{10, 20, 30, 255, 100, 50, 0, 128, 255, 255, 255, 100, 0, 0, 0, 0}));
}

TEST(MermaidRender, EveryKindDrawnHereRendersDarkStrokesOnWhite) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const char* sources[] = {
      "flowchart TD\n A[Start] --> B{Ok?}\n B -->|yes| C(Done)\n",
      "sequenceDiagram\n Alice->>Bob: Hi\n Bob-->>Alice: Hello\n",
      "pie title Pets\n \"Dogs\" : 3\n \"Cats\" : 1\n",
      "stateDiagram-v2\n [*] --> Idle\n Idle --> [*]\n",
      "classDiagram\n Animal <|-- Duck\n",
  };
  for (const char* source : sources) {
    auto r = render_mermaid_diagram(source, kFont);
    ASSERT_TRUE(r) << source << ": " << r.error().text();
    EXPECT_EQ(r->rgba.size(), static_cast<std::size_t>(r->width) * r->height * 4);
    EXPECT_EQ(pixel(*r, 0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255})) << source;
    // Counting dark pixels proves that outlines and text were drawn without tying the test to a
    // certain layout; lighter antialiased edges fall outside the threshold.
    std::size_t dark = 0;
    for (std::size_t i = 0; i < r->rgba.size(); i += 4) {
      // Painting starts on opaque white and blending over an opaque pixel keeps it opaque, so no
      // pixel may have another alpha.
      EXPECT_EQ(r->rgba[i + 3], 255);
      if (r->rgba[i] < 90 && r->rgba[i + 1] < 90 && r->rgba[i + 2] < 90) ++dark;
    }
    EXPECT_GT(dark, 50u) << source;
  }
  // A node's own fill and a subgraph's box are painted in their colours.
  auto styled = render_mermaid_diagram(
      "flowchart TD\n subgraph box [Group]\n A[Hot]:::hot --> B\n end\n classDef hot fill:#ff0000\n", kFont);
  ASSERT_TRUE(styled) << styled.error().text();
  // Only exact matches are counted, so antialiased borders and text are left out and the totals
  // speak for the filled areas alone.
  std::size_t red = 0, cluster = 0;
  for (std::size_t i = 0; i < styled->rgba.size(); i += 4) {
    const std::array<std::uint8_t, 3> p{styled->rgba[i], styled->rgba[i + 1], styled->rgba[i + 2]};
    if (p == std::array<std::uint8_t, 3>{255, 0, 0}) ++red;
    if (p == std::array<std::uint8_t, 3>{255, 255, 222}) ++cluster;
  }
  EXPECT_GT(red, 500u);
  EXPECT_GT(cluster, 500u);
  // Twice the layout: a one-node flowchart is wider than its label's text.
  auto one = render_mermaid_diagram("graph TD\n A[Hello]\n", kFont);
  ASSERT_TRUE(one);
  EXPECT_GE(one->width, 2 * 50);
}

TEST(MermaidRender, OtherTypesAndBadSourcesFail) {
  // Known types that aren't drawn, a flowchart with a parse error, text of no type and an empty
  // source; each must come back as an error value.
  for (const char* source : {"gantt\n title x\n", "erDiagram\n A ||--o{ B : has\n", "flowchart TD\n A -->\n",
                             "not a diagram", "", "flowchart-elk TD\n A-->B\n"}) {
    EXPECT_FALSE(render_mermaid_diagram(source, kFont)) << source;
  }
  EXPECT_FALSE(render_mermaid_diagram("graph TD\n A-->B\n", "/nonexistent/face.ttf"));
  // Beyond the display's largest texture: refused before painting.
  EXPECT_FALSE(render_mermaid_diagram("graph TD\n A-->B\n", kFont, 16));
  // The same diagram that was just refused at 16 pixels, to show that the refusal came from the
  // limit and not from the source.
  EXPECT_TRUE(render_mermaid_diagram("graph TD\n A-->B\n", kFont, 4096));
}

}  // namespace
}  // namespace mossvane::mermaid

namespace mossvane::mermaid {
namespace {

// Links every node to every other in both directions, n × (n - 1) edges: 120 nodes give 14280 and
// 40 give 1560, the counts expected in the reasons below.
std::string complete_graph(int nodes) {
  std::string s = "graph TD\n";
  for (int a = 0; a < nodes; ++a)
    for (int b = 0; b < nodes; ++b)
      if (a != b) s += " n" + std::to_string(a) + "-->n" + std::to_string(b) + "\n";
  return s;
}

// Senders go round in turn and receivers are spread by the factor 7, so message 0 runs from p0 to
// p1 and message 1 from p1 towards p8. With at least as many messages as participants, everyone
// sends once and is counted.
std::string sequence_of(int participants, int messages) {
  std::string s = "sequenceDiagram\n";
  for (int m = 0; m < messages; ++m)
    s += " p" + std::to_string(m % participants) + "->>p" + std::to_string((m * 7 + 1) % participants) +
         ": hello " + std::to_string(m) + "\n";
  return s;
}

// Every source here is made to pass the parser and then break a cap, and the exact reason is
// compared, which shows both that the count is right and which cap was met first.
TEST(MermaidBounds, HostileDiagramsAreRefusedBeforeLayoutWithTheirReason) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  std::string chain = "stateDiagram-v2\n";
  // 3000 links in a row join 3001 states, one more than there are lines.
  for (int i = 0; i < 3000; ++i) chain += " s" + std::to_string(i) + " --> s" + std::to_string(i + 1) + "\n";
  std::string star = "graph LR\n";
  // 20000 leaves and the hub. The edges are over their cap as well, but nodes are checked first
  // and so give the reason.
  for (int i = 0; i < 20000; ++i) star += " hub-->c" + std::to_string(i) + "\n";
  // Blocks nested 5000 deep, each line reaching the outermost one from a
  // node at the bottom: read in one pass, refused for its blocks.
  std::string nested = "flowchart TB\n";
  for (int i = 0; i < 5000; ++i) nested += " subgraph b" + std::to_string(i) + "\n";
  nested += " deep\n";
  for (int i = 0; i < 5000; ++i) nested += " end\n";
  // Only 50 more nodes and 500 edges, both within their caps, so that the count of subgraphs is
  // what gets refused.
  for (int i = 0; i < 500; ++i) nested += " n" + std::to_string(i % 50) + " --> b0\n";
  std::string to_block = "flowchart LR\n subgraph one\n  inside\n end\n";
  // Two nodes and one block but 20000 parallel lines, each of which has to be resolved from the
  // block's name to a node inside it.
  for (int i = 0; i < 20000; ++i) to_block += " A --> one\n";
  struct Case {
    std::string source;
    std::string reason;
  } cases[] = {
      {complete_graph(120), "the diagram has 14280 edges; the preview draws at most 600"},
      {complete_graph(40), "the diagram has 1560 edges; the preview draws at most 600"},
      {star, "the diagram has 20001 nodes; the preview draws at most 300"},
      {chain, "the diagram has 3001 nodes; the preview draws at most 300"},
      {nested, "the diagram has 5000 subgraphs; the preview draws at most 100"},
      {to_block, "the diagram has 20000 edges; the preview draws at most 600"},
      {sequence_of(3000, 10000), "the diagram has 3000 participants; the preview draws at most 60"},
      {sequence_of(10, 5000), "the diagram has 5000 messages; the preview draws at most 1000"},
  };
  for (const Case& c : cases) {
    // The default `max_side` applies; these sources are refused on their counts, before any size
    // is known.
    auto r = render_mermaid_diagram(c.source, kFont);
    ASSERT_FALSE(r) << c.source.substr(0, 40);
    EXPECT_EQ(r.error().text(), c.reason);
  }
}

TEST(MermaidBounds, WithinTheCapsALayoutTooWideIsRefusedBeforeItsScene) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // 60 participants with long names: within the counts, far past 8192 pixels.
  std::string s = "sequenceDiagram\n";
  // Exactly the allowed number of participants, so the count check passes and the width alone can
  // cause the refusal.
  for (int i = 0; i < 60; ++i)
    s += " participant p" + std::to_string(i) + " as " + std::string(80, 'W') + "\n";
  s += " p0->>p59: hi\n";
  auto r = render_mermaid_diagram(s, kFont);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the diagram is larger than the display's largest texture");
}

TEST(MermaidBounds, ARenderNobodyWantsGivesUp) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // The callback answers true from the first time it is asked, so the render has to stop with its
  // own reason wherever that happens to be.
  auto r = render_mermaid_diagram("graph TD\n A-->B\n", kFont, kLargestRasterSide, [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), kRenderGivenUp);
  // The counterpart: a callback that is asked but never agrees must not disturb the render.
  EXPECT_TRUE(render_mermaid_diagram("graph TD\n A-->B\n", kFont, kLargestRasterSide, [] { return false; }));
}

}  // namespace
}  // namespace mossvane::mermaid

namespace mossvane::mermaid {
namespace {

// Finds a node by its id. The pointer leads into `g` and is valid only as long as that graph; null
// means no such node, which some checks below expect.
const GraphNode* flow_node(const GraphDiagram& g, const std::string& id) {
  for (const GraphNode& n : g.nodes)
    if (n.id == id) return &n;
  return nullptr;
}

TEST(MermaidFlowchart, LinesToSubgraphsStylesDirectionsAndClicks) {
  struct Row {
    const char* what;
    const char* source;
    // Each row brings its own check. A fatal assertion inside it leaves only that function, so the
    // loop still goes on to the next row.
    std::function<void(const GraphDiagram&)> check;
  } rows[] = {
      {"a line to a block reaches its first node, and the block's name is no node",
       "flowchart LR\n  A --> one\n  subgraph one\n    a1 --> a2\n  end\n  one --> B\n",
       [](const GraphDiagram& g) {
         // `one` is used in a line before its block is opened, so the name can't have been settled
         // as a node at first sight.
         EXPECT_EQ(flow_node(g, "one"), nullptr);
         ASSERT_EQ(g.edges.size(), 3u);
         // A line to a block is stored as a line to a node inside it, with the block's index
         // beside it; -1 says that this end is a plain node. Layout can then cut the line off at
         // the box.
         EXPECT_EQ(g.edges[0].to, "a1");
         EXPECT_EQ(g.edges[0].to_subgraph, 0);
         EXPECT_EQ(g.edges[0].from_subgraph, -1);
         EXPECT_EQ(g.edges[2].from, "a1");
         EXPECT_EQ(g.edges[2].from_subgraph, 0);
         EXPECT_EQ(g.subgraphs[0].nodes, (std::vector<std::string>{"a1", "a2"}));
       }},
      {"a block with only a nested block reaches into it",
       "flowchart TB\n  subgraph outer\n    subgraph inner\n      x\n    end\n  end\n  outer --> y\n",
       [](const GraphDiagram& g) {
         ASSERT_EQ(g.edges.size(), 1u);
         // The node comes from the inner block, but the index stays 0, the outer one, since that
         // is what the line named.
         EXPECT_EQ(g.edges[0].from, "x");
         EXPECT_EQ(g.edges[0].from_subgraph, 0);
       }},
      {"linkStyle by index, by a list and as the default",
       "flowchart TB\n  A --> B\n  B --> C\n  C --> D\n"
       "  linkStyle default stroke:#999\n  linkStyle 0,2 stroke:#ff3,stroke-width:4px,color:red;\n"
       "  linkStyle 1 interpolate basis color:blue\n",
       [](const GraphDiagram& g) {
         ASSERT_EQ(g.edges.size(), 3u);
         // The default only fills what a numbered line leaves open: edge 1 names just a text
         // colour and keeps `#999` as its stroke, while edges 0 and 2 replace it. The `interpolate
         // basis` words have no effect on the look.
         EXPECT_EQ(g.edges[0].look, (EdgeLook{"#ff3", "red", 4}));
         EXPECT_EQ(g.edges[1].look, (EdgeLook{"#999", "blue", 0}));
         EXPECT_EQ(g.edges[2].look, (EdgeLook{"#ff3", "red", 4}));
       }},
      {"a block's own direction; outside every block the diagram's holds",
       "flowchart TB\n  direction LR\n  subgraph one\n    direction LR\n    a --> b\n  end\n",
       [](const GraphDiagram& g) {
         // A `direction` line outside all blocks leaves the header's direction in force; inside a
         // block it sets that block's alone.
         EXPECT_EQ(g.direction, "TB");
         EXPECT_EQ(g.subgraphs[0].direction, "LR");
       }},
      {"a web link with its tooltip, the href form and any case of the scheme",
       "flowchart LR\n  A --> B --> C\n  click A \"https://example.com/a\" \"Open A\" _blank\n"
       "  click B href \"HTTP://example.com/b\"\n",
       [](const GraphDiagram& g) {
         EXPECT_EQ(flow_node(g, "A")->link, "https://example.com/a");
         EXPECT_EQ(flow_node(g, "A")->link_tooltip, "Open A");
         // The scheme is matched in any case, but the address is kept as it was written.
         EXPECT_EQ(flow_node(g, "B")->link, "HTTP://example.com/b");
         EXPECT_EQ(flow_node(g, "C")->link, "");
       }},
      {"callbacks and addresses that are not web ones are dropped, never kept",
       "flowchart LR\n  A --> B --> C --> D\n  click A callback \"Tip\"\n  click B call callback()\n"
       "  click C \"javascript:alert(1)\"\n  click D \"file:///etc/passwd\"\n  click E "
       "\"https://nowhere.example\"\n",
       [](const GraphDiagram& g) {
         // The source parses without an error all the same: a link that isn't for the web is left
         // out quietly and the diagram is still shown.
         for (const GraphNode& n : g.nodes) EXPECT_EQ(n.link, "") << n.id;
         EXPECT_EQ(flow_node(g, "E"), nullptr) << "a click names no new node";
       }},
  };
  for (const Row& row : rows) {
    auto g = parse_flowchart(row.source);
    ASSERT_TRUE(g) << row.what << ": " << g.error().text();
    row.check(*g);
  }
}

// A link's address and tooltip are drawn into the hover text every frame
// it is pointed at: an address past the cap is dropped, a tooltip cut.
TEST(MermaidFlowchart, LongLinkAddressesAreDroppedAndTooltipsCut) {
  const std::string base = "https://example.com/";
  // Builds an address of exactly `bytes` bytes by padding the base. `bytes` must not be less than
  // the base's length, or the unsigned subtraction wraps round.
  const auto address = [&](std::size_t bytes) { return base + std::string(bytes - base.size(), 'a'); };
  // The first two rows sit on either side of the cap, at it and one byte past it. The last pairs a
  // short address with a huge tooltip, to show that a long tooltip is shortened and doesn't cost
  // the link.
  const struct {
    std::size_t address_bytes;
    std::size_t tooltip_bytes;
    bool kept;
  } rows[] = {
      {kMaxLinkAddressBytes, 10, true},
      {kMaxLinkAddressBytes + 1, 10, false},
      {1'000'000, 10, false},
      {100, 1'000'000, true},
  };
  for (const auto& row : rows) {
    // Names the row by its size; printing the source itself would flood the output with up to a
    // million characters.
    SCOPED_TRACE(row.address_bytes);
    const std::string source = "flowchart LR\n  A --> B\n  click A \"" + address(row.address_bytes) +
                               "\" \"" + std::string(row.tooltip_bytes, 't') + "\"\n";
    auto g = parse_flowchart(source);
    ASSERT_TRUE(g) << g.error().text();
    const GraphNode* a = flow_node(*g, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->link, row.kept ? address(row.address_bytes) : "");
    if (row.kept) {
      EXPECT_EQ(a->link_tooltip, std::string(std::min(row.tooltip_bytes, kMaxLinkTooltipChars), 't'));
    }
    // Without the font only the rendering half is left out; the parser's part has been checked for
    // this row by now.
    if (!std::filesystem::exists(kFont)) continue;
    auto r = render_mermaid_diagram(source, kFont);
    ASSERT_TRUE(r) << r.error().text();
    // The raster carries links only for nodes that kept theirs, so a dropped address leaves no
    // empty entry behind.
    EXPECT_EQ(r->links.size(), row.kept ? 1u : 0u);
    for (const RasterLink& link : r->links) {
      EXPECT_LE(link.url.size(), kMaxLinkAddressBytes);
      EXPECT_LE(link.tooltip.size(), kMaxLinkTooltipChars);
    }
  }
}

TEST(MermaidFlowchart, LinesAndStylesThatCannotBeDrawnRightFailTheDiagram) {
  // Here a wrong line fails the whole diagram and the reason names the line at fault. `linkStyle`
  // counts from 0 and only over the lines read before it: index 1 with one line, or index 0 ahead
  // of the first, names nothing.
  const struct {
    const char* source;
    const char* reason;
  } rows[] = {
      {"flowchart TB\n  A --> B\n  linkStyle 1 stroke:red\n", "linkStyle 1 names no line (there are 1)"},
      {"flowchart TB\n  linkStyle 0 stroke:red\n  A --> B\n", "linkStyle 0 names no line (there are 0)"},
      {"flowchart TB\n  A --> B\n  linkStyle x stroke:red\n", "cannot read: linkStyle x stroke:red"},
      {"flowchart TB\n  subgraph one\n    direction sideways\n    a\n  end\n", "unknown direction sideways"},
      {"flowchart TB\n  A --> empty\n  subgraph empty\n  end\n",
       "subgraph empty has no node for a line to reach"},
      {"flowchart TB\n  subgraph one\n    a\n  end\n  one --> a\n",
       "a line cannot link a subgraph with what is inside it"},
      {"flowchart TB\n  one[A box] --> B\n  subgraph one\n    a\n  end\n",
       "one is both a node and a subgraph"},
      {"flowchart TB\n  A\n  click A\n", "cannot read: click A"},
  };
  for (const auto& row : rows) {
    auto g = parse_flowchart(row.source);
    ASSERT_FALSE(g) << row.source;
    // Compares the full text, because the reason is what the user gets to see.
    EXPECT_EQ(g.error().text(), row.reason) << row.source;
  }
}

TEST(MermaidFlowchart, ALineToASubgraphStopsAtItsBox) {
  auto g = parse_flowchart("flowchart LR\n  A --> one\n  subgraph one\n    a1 --> a2\n  end\n");
  ASSERT_TRUE(g) << g.error().text();
  auto layout = layout_graph(*g, measure);
  ASSERT_TRUE(layout) << layout.error().text();
  ASSERT_EQ(layout->clusters.size(), 1u);
  const LaidCluster& box = layout->clusters[0];
  const LaidEdge& line = layout->edges[0];
  ASSERT_GE(line.points.size(), 2u);
  // In a left-to-right graph A lies left of the block, so the line meets the box at its left side,
  // x0, instead of running on to a1.
  EXPECT_NEAR(line.points.back().x, box.x0, 1.0) << "the arrow ends on the box's left side";
  EXPECT_GE(line.points.back().y, box.y0);
  EXPECT_LE(line.points.back().y, box.y1);
}

TEST(MermaidFlowchart, ABlocksOwnDirectionLaysItsNodesOut) {
  struct Row {
    const char* what;
    const char* source;
    // Node a against node b: -1 before, 1 after, 0 level, along x and y.
    int dx, dy;
  } rows[] = {
      {"LR inside TB: side by side, a first",
       "flowchart TB\n  subgraph s\n    direction LR\n    a --> b\n  end\n", -1, 0},
      {"RL inside TB: side by side, b first",
       "flowchart TB\n  subgraph s\n    direction RL\n    a --> b\n  end\n", 1, 0},
      {"BT inside TB: b above a", "flowchart TB\n  subgraph s\n    direction BT\n    a --> b\n  end\n", 0, 1},
      {"TB inside LR: a above b", "flowchart LR\n  subgraph s\n    direction TB\n    a --> b\n  end\n", 0,
       -1},
      {"BT inside LR: b above a", "flowchart LR\n  subgraph s\n    direction BT\n    a --> b\n  end\n", 0, 1},
      {"TB inside RL: a above b", "flowchart RL\n  subgraph s\n    direction TB\n    a --> b\n  end\n", 0,
       -1},
      {"RL inside LR: b left of a", "flowchart LR\n  subgraph s\n    direction RL\n    a --> b\n  end\n", 1,
       0},
      {"ignored while a node links outside",
       "flowchart TB\n  subgraph s\n    direction LR\n    a --> b\n  end\n  b --> c\n", 0, -1},
  };
  for (const Row& row : rows) {
    auto g = parse_flowchart(row.source);
    ASSERT_TRUE(g) << row.what << ": " << g.error().text();
    auto layout = layout_graph(*g, measure);
    ASSERT_TRUE(layout) << row.what << ": " << layout.error().text();
    // Null until found, so a missing node stops the test at the assertion below instead of being
    // dereferenced.
    const LaidNode* a = nullptr;
    const LaidNode* b = nullptr;
    for (const LaidNode& n : layout->nodes) {
      if (n.node.id == "a") a = &n;
      if (n.node.id == "b") b = &n;
    }
    ASSERT_TRUE(a && b) << row.what;
    // Less than one unit apart counts as level, so rounding in the layout doesn't turn a row into
    // an order.
    auto order = [](double p, double q) { return std::abs(p - q) < 1 ? 0 : (p < q ? -1 : 1); };
    EXPECT_EQ(order(a->x, b->x), row.dx) << row.what;
    EXPECT_EQ(order(a->y, b->y), row.dy) << row.what;
    // The line still runs from a to b, its arrow at b.
    ASSERT_FALSE(layout->edges.empty());
    // When a block is turned round, its edges could end up with their points reversed. The last
    // point must be nearer to b than the first, or the arrowhead would sit at the wrong end.
    const LaidEdge& e = layout->edges[0];
    ASSERT_GE(e.points.size(), 2u);
    EXPECT_LT(std::hypot(e.points.back().x - b->x, e.points.back().y - b->y),
              std::hypot(e.points.front().x - b->x, e.points.front().y - b->y))
        << row.what;
  }
}

TEST(MermaidFlowchart, ALinkStyledLineIsPaintedInItsColour) {
  auto g = parse_flowchart("flowchart LR\n  A --> B\n  linkStyle 0 stroke:#ff0000,stroke-width:3px\n");
  ASSERT_TRUE(g);
  auto layout = layout_graph(*g, measure);
  ASSERT_TRUE(layout);
  // The colour is looked for in the scene and not in pixels, which needs no font and isn't blurred
  // by antialiasing.
  const Scene scene = graph_scene(*layout);
  const bool red = std::any_of(scene.items.begin(), scene.items.end(), [](const auto& item) {
    // Strokes and arrowheads are filled paths like any other shape, so the colour shows up as a
    // path's fill; text items give null and are passed over.
    const auto* path = std::get_if<ScenePath>(&item);
    return path && path->fill.r == 255 && path->fill.g == 0 && path->fill.b == 0 && path->fill.a == 255;
  });
  EXPECT_TRUE(red);
}

TEST(MermaidRender, ANodesWebLinkComesWithThePictureAndNothingElseDoes) {
  if (!std::filesystem::exists(kFont)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  auto r = render_mermaid_diagram(
      "flowchart LR\n  A --> B --> C\n  click B \"https://example.com/b\" \"About B\"\n"
      "  click A \"javascript:alert(1)\"\n  click C callback\n",
      kFont);
  ASSERT_TRUE(r) << r.error().text();
  // Three nodes have a click line but only B's is a web address; the script and the callback must
  // leave no link.
  ASSERT_EQ(r->links.size(), 1u);
  const RasterLink& link = r->links[0];
  EXPECT_EQ(link.url, "https://example.com/b");
  EXPECT_EQ(link.tooltip, "About B");
  // The box is in raster pixels, at twice the layout's size, and has to lie inside the picture for
  // pointing at it to work.
  EXPECT_GT(link.x1 - link.x0, 20);
  EXPECT_GT(link.y1 - link.y0, 20);
  EXPECT_GE(link.x0, 0);
  EXPECT_LE(link.x1, r->width);
  EXPECT_LE(link.y1, r->height);
  // B's box holds dark ink (its outline) on the white picture.
  const auto dark = [&](int x, int y) {
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(r->width) + static_cast<std::size_t>(x)) * 4;
    return r->rgba[i] < 160 && r->rgba[i + 3] > 0;
  };
  bool ink = false;
  // Looks along a short strip at half the box's height, from 2 pixels left of its edge to 4 right
  // of it, and stops at the first dark pixel. The margin allows for the outline's width and
  // rounding.
  const int y = static_cast<int>((link.y0 + link.y1) / 2);
  for (int x = static_cast<int>(link.x0) - 2; x <= static_cast<int>(link.x0) + 4 && !ink; ++x)
    ink = dark(x, y);
  EXPECT_TRUE(ink) << "the link's box is B's";
}

// Diagrams inside the caps that once held dot for 21-83 s: each is now
// refused by the rank check before anything is placed (layout_graph gives
// that reason only from the check), or laid out in the quick mode.
TEST(MermaidBounds, DiagramsThatHeldTheLayoutAreRefusedOrLaidOutQuickly) {
  const struct {
    const char* what;
    std::string source;
    // `refused` expects the size error from the layout itself; `quick` expects a finished layout
    // made in the quick mode. The ordinary flowchart is neither, which shows that the quick mode
    // isn't used everywhere.
    bool refused;
    bool quick;
  } rows[] = {
      {"a chain with random back edges", testing::chain_with_random_back_edges(), true, false},
      {"a state diagram with random transitions", testing::state_diagram_with_random_transitions(), true,
       false},
      {"a flowchart with random edges", testing::flowchart_with_random_edges(), true, false},
      {"long lines between few ranks", testing::long_lines_flowchart(), false, true},
      {"an ordinary flowchart", "flowchart TD\n  A --> B\n  B --> C\n  A --> C\n", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto g = row.source.starts_with("stateDiagram") ? parse_state_diagram(row.source)
                                                    : parse_flowchart(row.source);
    ASSERT_TRUE(g) << g.error().text();
    // The function returns a reason or nothing, so false means that no cap was exceeded. It
    // matters here because a source over the caps would never reach the layout in a real render.
    EXPECT_FALSE(graph_over_caps(*g)) << "inside the node and edge caps";
    auto layout = layout_graph(*g, measure);
    if (row.refused) {
      ASSERT_FALSE(layout);
      EXPECT_EQ(layout.error().text(), kLargerThanTexture);
      if (std::filesystem::exists(kFont)) {
        // The same source through the whole render, to show that the layout's reason is passed on
        // unchanged.
        auto r = render_mermaid_diagram(row.source, kFont);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), kLargerThanTexture);
      }
      continue;
    }
    // Even the quick mode must give a complete result: every node placed inside the picture and
    // every edge with a line to draw.
    ASSERT_TRUE(layout) << layout.error().text();
    EXPECT_EQ(layout->quick, row.quick);
    ASSERT_EQ(layout->nodes.size(), g->nodes.size());
    ASSERT_EQ(layout->edges.size(), g->edges.size());
    for (const LaidNode& n : layout->nodes) {
      EXPECT_GT(n.x, 0);
      EXPECT_LT(n.x, layout->width);
      EXPECT_GT(n.y, 0);
      EXPECT_LT(n.y, layout->height);
    }
    for (const LaidEdge& e : layout->edges) EXPECT_GE(e.points.size(), 2u);
  }
}

// Both bounds stop the child: its processor time (a chain of 1,000 nodes
// with back edges, let past the size check by an unbounded raster, keeps
// dot busy far longer than a second) and its time in all.
TEST(MermaidBounds, ALayoutPastItsLimitsIsStopped) {
  const struct {
    const char* what;
    std::string source;
    // Each row tightens a single limit, the processor time to 1 second or the total time to 1
    // millisecond, and leaves the other at its usual value, so it is clear which of them stopped
    // the layout.
    LayoutBounds bounds;
  } rows[] = {
      {"processor time", testing::chain_with_random_back_edges(1000),
       LayoutBounds{std::numeric_limits<int>::max(), std::chrono::seconds(1), kGraphLayoutWallLimit}},
      {"time in all", testing::long_lines_flowchart(),
       LayoutBounds{kLargestRasterSide, kGraphLayoutCpuLimit, std::chrono::milliseconds(1)}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto g = parse_flowchart(row.source);
    ASSERT_TRUE(g) << g.error().text();
    // The empty callback means nobody gives up, so the time limits are the only way for this
    // layout to be stopped.
    auto layout = layout_graph(*g, measure, {}, row.bounds);
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().text(), kLayoutTooSlow);
  }
  // The second graph with the usual limits lays out: the stop was the limit's.
  EXPECT_TRUE(layout_graph(*parse_flowchart(testing::long_lines_flowchart()), measure));
}

TEST(MermaidBounds, ALayoutGivenUpWhileItRunsStops) {
  auto g = parse_flowchart(testing::long_lines_flowchart());
  ASSERT_TRUE(g);
  // Answers false the first time and true from the second, so the layout gets past its first
  // question and is stopped at a later one.
  int asked = 0;
  auto layout = layout_graph(*g, measure, [&asked] { return ++asked > 1; });
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().text(), kRenderGivenUp);
  EXPECT_GE(asked, 2) << "asked again once the layout was under way";
}

// The layout's child holds nothing of the program's but its answer's pipe:
// a pipe end the program still has open (inherited by any fork) is not
// among the child's descriptors while it runs.
TEST(MermaidBounds, TheLayoutChildKeepsNoDescriptorOfTheProgram) {
  // Busy far longer than the look below takes.
  auto g = parse_flowchart(testing::chain_with_random_back_edges(1000));
  ASSERT_TRUE(g);
  // Stays open across the layout, so that a forked child starts out with copies of both ends.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  // Identifies an open file by its inode, since the same pipe may have another number in another
  // process. A failed lookup gives 0.
  const auto inode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  const ino_t held_inode = inode_of("/proc/self/fd/" + std::to_string(held[1]));
  std::vector<std::string> child_fds;
  std::vector<ino_t> child_inodes;
  auto look = [&] {
    // Both lists are filled anew on each look, so at the end they hold the last state seen and not
    // a sum of all looks.
    child_fds.clear();
    child_inodes.clear();
    // The forking thread's one child: the layout.
    std::ifstream children("/proc/thread-self/children");
    pid_t child = 0;
    children >> child;
    // The child can vanish or close a descriptor while its directory is read; with an error code
    // that ends the loop, where the throwing form would abort the test.
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(child) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
      child_fds.push_back(it->path().filename().string());
      child_inodes.push_back(inode_of(it->path()));
    }
    // The directory's order isn't defined, and the comparison below expects 0 to 3 in sequence.
    std::sort(child_fds.begin(), child_fds.end());
  };
  int asked = 0;
  auto layout = layout_graph(
      *g, measure,
      [&] {
        // The first question is let through, so that the child can be started before anyone looks
        // at it.
        if (++asked < 2) return false;
        // The child closes them right after it starts: looked at until
        // then, for two seconds at most.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Looks at least once, then every 20 ms for as long as more than four descriptors are
        // open. After that true ends the layout, whatever was found, and the assertions judge the
        // last look.
        for (look(); child_fds.size() > 4 && std::chrono::steady_clock::now() < until; look())
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      },
      LayoutBounds{std::numeric_limits<int>::max(), kGraphLayoutCpuLimit, kGraphLayoutWallLimit});
  ::close(held[0]);
  ::close(held[1]);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error().text(), kRenderGivenUp);
  EXPECT_EQ(child_fds, (std::vector<std::string>{"0", "1", "2", "3"}));
  // The list of numbers alone could hide the pipe under a reused number, so its inode is looked
  // for as well.
  EXPECT_EQ(std::count(child_inodes.begin(), child_inodes.end(), held_inode), 0);
}

// A program that dies while its layout runs takes the layout's child with
// it: the child is not left busy on its own for the rest of its limit.
TEST(MermaidBounds, TheLayoutChildDiesWithTheProgram) {
  auto g = parse_flowchart(testing::chain_with_random_back_edges(1000));
  ASSERT_TRUE(g);
  // Carries the layout child's id from the forked program back to the test.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // A forked copy plays the program, because the test has to outlive its death in order to see
  // what becomes of the grandchild.
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    // The program: tells its layout child's id, then lays out until killed.
    ::close(report[0]);
    bool told = false;
    (void)layout_graph(
        *g, measure,
        [&] {
          // The child may not be listed yet at an early question, so this is tried again each time
          // until an id has been read and written in full.
          if (!told) {
            std::ifstream children("/proc/thread-self/children");
            pid_t child = 0;
            if (children >> child) told = ::write(report[1], &child, sizeof child) == sizeof child;
          }
          // Never gives up, so the layout is still running when the kill arrives.
          return false;
        },
        LayoutBounds{std::numeric_limits<int>::max(), kGraphLayoutCpuLimit, kGraphLayoutWallLimit});
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t child = 0;
  // Waits for the id. This side's write end is closed by now, so if the program ends without
  // writing, the read returns 0 instead of blocking, and `told` is false.
  const bool told = ::read(report[0], &child, sizeof child) == sizeof child;
  ::close(report[0]);
  ::kill(program, SIGKILL);
  // Collects the killed program, so it doesn't stay behind as a zombie.
  int status = 0;
  ::waitpid(program, &status, 0);
  ASSERT_TRUE(told) << "the program never told its layout child";
  // Gone, or a zombie left for whoever adopted it, within two seconds
  // (its processor limit alone would let it run five).
  auto alive = [&] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state letter stands two characters after the closing bracket of the command name. The
    // last bracket is searched for because the name itself may contain some.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
           line[close + 2] != 'X';
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // The child's end follows the program's with some delay, so it is polled every 20 ms until the
  // deadline instead of being checked once.
  while (alive() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive()) << "the layout child " << child << " outlived the program";
  (void)::waitpid(child, &status, WNOHANG);
}

// While one layout is under way (its caller held inside it), another
// diagram lays out to the end: nothing is shared between them.
TEST(MermaidBounds, OneDiagramNeverWaitsBehindAnother) {
  auto big = parse_flowchart(testing::long_lines_flowchart());
  auto small = parse_flowchart("flowchart LR\n  A --> B\n");
  ASSERT_TRUE(big && small);
  std::mutex m;
  std::condition_variable cv;
  // Both flags are guarded by `m`: `underway` tells the test that the first layout is held,
  // `other_done` lets it go on.
  bool underway = false, other_done = false;
  // A placeholder failure that the thread overwrites; if it never did, the check at the end would
  // report this text.
  Result<GraphLayout> first = fail_text("not run");
  std::thread t([&] {
    int asked = 0;
    first = layout_graph(*big, measure, [&] {
      // Holds the first layout inside its own callback at the second question. The wait releases
      // the mutex, without which the test could not take it to set `other_done`.
      if (++asked == 2) {
        std::unique_lock lock(m);
        underway = true;
        cv.notify_all();
        cv.wait(lock, [&] { return other_done; });
      }
      return false;
    });
  });
  {
    std::unique_lock lock(m);
    // Goes on only when the first layout is known to be held, so the second one really runs beside
    // it. The predicate also covers a notice sent before this wait began.
    cv.wait(lock, [&] { return underway; });
  }
  // If the two shared a lock or a queue, this call would never return, since the first layout is
  // let go only after it.
  auto second = layout_graph(*small, measure);
  {
    std::lock_guard lock(m);
    // Set under the mutex, so the change can't fall between the waiting thread's check of the flag
    // and its going to sleep.
    other_done = true;
  }
  cv.notify_all();
  // Joined before any assertion: a fatal one returns from the test, and destroying a thread that
  // is still joinable would end the whole process. It also makes reading `first` free of a race.
  t.join();
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->nodes.size(), 2u);
  ASSERT_TRUE(first) << first.error().text();
  // The held layout must also finish complete, with every node it was given.
  EXPECT_EQ(first->nodes.size(), big->nodes.size());
}

}  // namespace
}  // namespace mossvane::mermaid
