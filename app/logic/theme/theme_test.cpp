/*
 * Pins down the theme rules from a single colour text up to start-up. The early tests call the
 * readers and writers directly; the folder tests put files into a temporary directory, reload the
 * registry and compare slugs, labels and error texts. The choice tests add a settings store, so
 * they can tell the saved slug from the active theme. Expected values mostly come from the
 * built-in themes, which makes their order and some of their colours part of what is checked.
 */
#include "theme/theme.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "config_sandbox.hpp"
#include "temp_dir.hpp"
#include "theme/theme_choice.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;

// Keeps the list's order, so comparing the result checks the display order as well as which themes
// are present.
std::vector<std::string> slugs(const std::vector<ThemeSpec>& themes) {
  std::vector<std::string> out;
  for (const ThemeSpec& t : themes) out.push_back(t.slug);
  return out;
}

TEST(ThemeColour, ReadsSixHexDigitsAfterAnyHashesAndSpaces) {
  struct Case {
    const char* text;
    std::optional<Rgba> colour;
  };
  // The fourth text begins with an em space, so trimming has to know Unicode white space.
  // "#+f+f+f" has the right length, but a number parser that accepts signs would read each "+f"
  // pair as 15; it must be refused. Eight digits fail too: there is no alpha form.
  const Case cases[] = {
      {"  ##A0b1C2  ", rgb(0xa0, 0xb1, 0xc2)},
      {"a0b1c2", rgb(0xa0, 0xb1, 0xc2)},
      {"#000000", rgb(0, 0, 0)},
      {"\xE2\x80\x83#ffffff\t", rgb(255, 255, 255)},
      {"#a0b1c2ff", std::nullopt},
      {"#abc", std::nullopt},
      {"#+f+f+f", std::nullopt},
      {"#a0b1cg", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_theme_color(c.text), c.colour) << '"' << c.text << '"';
  // The shared fallback reader goes through the same rules.
  EXPECT_EQ(hex_or("  a0b1c2", kBadThemeColour), rgb(0xa0, 0xb1, 0xc2));
}

TEST(ThemeColour, ReportsOnlyTheFirstBadKeyInFileOrder) {
  ThemeSpec t = builtin_themes().front();
  EXPECT_FALSE(check_theme_colors(t));
  // The accent is spoiled first, yet `faint_bg` is reported, because it stands earlier in the
  // file's key order.
  t.accent = "#12345";
  t.faint_bg = "nope";
  auto bad = check_theme_colors(t);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->key, "faint_bg");
  EXPECT_EQ(theme_colour_notice(*bad),
            "Theme color `faint_bg` = \"nope\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");
  // `text` counts even when the theme does not draw with it.
  ThemeSpec quiet = builtin_themes()[2];
  ASSERT_FALSE(quiet.override_text);
  quiet.text = "";
  ASSERT_TRUE(check_theme_colors(quiet));
  EXPECT_EQ(check_theme_colors(quiet)->key, "text");
}

TEST(ThemeFile, WrittenFileHasEveryKeyInOrderAndReadsBack) {
  testing::TempDir dir;
  // The win95 theme is used because its flags differ from the struct's defaults, so a flag lost in
  // writing or reading would show up in the final comparison. The label adds a quote and a
  // backslash to check escaping.
  ThemeSpec odd = builtin_themes()[2];
  odd.label = "Quote \" and \\ back";
  const fs::path path = dir / "deep" / "win95.toml";
  ASSERT_TRUE(write_theme_file(odd, path));
  const std::string text = dir.read("deep/win95.toml");
  // Two names, five flags and fourteen colours make 21 keys, with one newline for each. A label
  // containing a raw line break would upset this count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
  EXPECT_EQ(text.substr(0, text.find('\n')), "slug = \"win95\"");
  EXPECT_NE(text.find("\ndark = false\nsquare_corners = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nstatus_bar_text = \"#ffffff\"\n"), std::string::npos);
  auto back = parse_theme_toml(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, odd);
}

TEST(ThemeFile, ParsingTakesDefaultsAndRefusesRepeatsAndWrongTypes) {
  auto only_accent = parse_theme_toml("accent = \"#ff8800\"\nunknown_key = 3\n");
  ASSERT_TRUE(only_accent);
  ThemeSpec expected = default_theme_spec();
  expected.accent = "#ff8800";
  EXPECT_EQ(*only_accent, expected);

  // In turn: a repeated key, an integer for a flag, a flag for a text, and a key without a value.
  // The message must mention a line, so that the notice can point into the file.
  for (const char* bad :
       {"accent = \"#111111\"\naccent = \"#222222\"\n", "dark = 1\n", "accent = true\n", "label = \n"}) {
    auto parsed = parse_theme_toml(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_NE(parsed.error().text().find("line"), std::string::npos) << parsed.error().text();
  }
}

// Starts from an empty folder, with nothing seeded. Each `load` rebuilds the list, so a test can
// add files and load again within one case.
class ThemeFolder : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  ThemeRegistry registry_;

  std::vector<std::string> load() {
    registry_.dir = dir_.path();
    return load_theme_registry(registry_);
  }
};

TEST_F(ThemeFolder, RegistryTable) {
  // An empty folder: the five built-ins in their order.
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(slugs(registry_.themes),
            (std::vector<std::string>{"hacker", "atelier", "win95", "vim", "cyberpunk"}));

  // sunset.toml with only `accent`; the stem wins over a `slug` key; a blank
  // label becomes the slug; a repeated key fails the file; vim.toml takes
  // the built-in's place; the rest sort by lower-cased label.
  dir_.write("sunset.toml", "accent = \"#ff5500\"\n");
  dir_.write("dawn-file.toml", "slug = \"dawn\"\nlabel = \"beta\"\n");
  dir_.write("blank.toml", "label = \"   \"\n");
  dir_.write("twice.toml", "accent = \"#111111\"\naccent = \"#222222\"\n");
  dir_.write("vim.toml", "label = \"My Vim\"\nbackground = \"#102030\"\n");
  // The extension is matched exactly, so neither this file nor the ".bak" one is read, and neither
  // counts as an error. The directory "sub.toml" does match by name and is therefore reported as
  // unreadable.
  dir_.write("upper.TOML", "label = \"Ignored\"\n");
  dir_.write("double.toml.bak", "label = \"Ignored\"\n");
  dir_.write("alpha2.toml", "label = \"alpha2\"\n");
  dir_.write("alpha.toml", "label = \"Alpha\"\n");
  fs::create_directories(dir_ / "sub.toml");
  const std::vector<std::string> errors = load();

  ASSERT_EQ(errors.size(), 2u);
  // Errors arrive in directory listing order, which the file system does not fix, so they are
  // sorted first. "Theme `" sorts before "Theme file" because the backtick (0x60) is below "f"
  // (0x66).
  std::vector<std::string> sorted = errors;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted[0].rfind("Theme `twice.toml` failed to parse: ", 0), 0u) << sorted[0];
  EXPECT_EQ(sorted[1].rfind("Theme file `sub.toml` could not be read: ", 0), 0u) << sorted[1];
  // After the built-ins the labels run alpha, alpha2, beta, blank, custom. The file dawn-file
  // comes before blank because its label is "beta", and sunset comes last because it takes the
  // default label "Custom".
  EXPECT_EQ(slugs(registry_.themes),
            (std::vector<std::string>{"hacker", "atelier", "win95", "vim", "cyberpunk", "alpha", "alpha2",
                                      "dawn-file", "blank", "sunset"}));
  const ThemeSpec sunset = resolve_theme(registry_.themes, "sunset");
  ThemeSpec expected = default_theme_spec();
  expected.slug = "sunset";
  expected.accent = "#ff5500";
  EXPECT_EQ(sunset, expected);
  EXPECT_EQ(resolve_theme(registry_.themes, "blank").label, "blank");
  EXPECT_EQ(registry_.themes[3].label, "My Vim");
  EXPECT_EQ(registry_.themes[3].background, "#102030");
}

TEST_F(ThemeFolder, APipeNamedLikeAThemeIsReportedAndNeverWaitedOn) {
  // Nobody writes into these pipes: opening one to read would wait forever.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.toml").c_str(), 0600), 0);
  // This pipe has a built-in's name, so seeding meets it as well as loading. Seeding must neither
  // open it nor replace it, and the built-in hacker theme stays in the list although its file
  // fails.
  ASSERT_EQ(::mkfifo((dir_ / "hacker.toml").c_str(), 0600), 0);
  seed_theme_folder(dir_.path());
  EXPECT_TRUE(fs::is_fifo(dir_ / "hacker.toml"));
  const std::vector<std::string> errors = load();
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& e : errors) EXPECT_EQ(e.rfind("Theme file `", 0), 0u) << e;
  EXPECT_EQ(slugs(registry_.themes),
            (std::vector<std::string>{"hacker", "atelier", "win95", "vim", "cyberpunk"}));
}

TEST_F(ThemeFolder, AThemeTooDeepForTheLibraryIsReportedAndSkipped) {
  // The two files reach the depth limit by different routes: a dotted table header with 50,001
  // parts, and 30,000 nested array brackets. Both must end as error texts, while the ordinary file
  // beside them still loads, giving five built-ins plus one.
  std::string header = "[a";
  for (int i = 0; i < 50'000; ++i) header += ".a";
  dir_.write("deep.toml", "label = \"Deep\"\n" + header + "]\n");
  dir_.write("wide.toml", "accent = " + std::string(30'000, '[') + "\n");
  dir_.write("calm.toml", "label = \"Calm\"\n");
  std::vector<std::string> errors = load();
  std::sort(errors.begin(), errors.end());
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Theme `deep.toml` failed to parse: TOML nests deeper than 64 levels at line 2",
                        "Theme `wide.toml` failed to parse: TOML nests deeper than 64 levels at line 1",
                    }));
  EXPECT_EQ(resolve_theme(registry_.themes, "calm").label, "Calm");
  EXPECT_EQ(registry_.themes.size(), 6u);
}

TEST_F(ThemeFolder, ResolvingFallsBackByCaseThenToTheFirstTheme) {
  // "Vim" differs from the built-in "vim" in case, so it becomes a separate theme instead of
  // replacing it. Exact slugs then find each of the two, while "VIM" matches neither exactly and
  // takes the first match by lower case, which is the built-in because built-ins sort first.
  dir_.write("Vim.toml", "label = \"Upper Vim\"\n");
  (void)load();
  EXPECT_EQ(resolve_theme(registry_.themes, "vim").label, "Vim (gruvbox)");
  EXPECT_EQ(resolve_theme(registry_.themes, "Vim").label, "Upper Vim");
  EXPECT_EQ(resolve_theme(registry_.themes, "VIM").slug, "vim");
  EXPECT_EQ(resolve_theme(registry_.themes, "no-such").slug, "hacker");
  EXPECT_EQ(resolve_theme({}, "vim").slug, "hacker");
}

TEST_F(ThemeFolder, SeedingWritesMissingFilesAndReplacesOnlyTheOldHackerLook) {
  const std::string old_hacker =
      "slug = \"hacker\"\nlabel = \"80s Hacker\"\nbackground = \"#0a140a\"\naccent = \"#00ff41\"\n"
      "text = \"#00ff41\"\n";
  dir_.write("hacker.toml", old_hacker);
  dir_.write("vim.toml", "label = \"Mine\"\n");
  seed_theme_folder(dir_.path());
  EXPECT_EQ(dir_.read("hacker.toml"), theme_toml(builtin_themes()[0]));
  EXPECT_EQ(dir_.read("vim.toml"), "label = \"Mine\"\n");
  EXPECT_EQ(dir_.read("cyberpunk.toml"), theme_toml(builtin_themes()[4]));

  // One extra character in the label is enough to make this the operator's own file, which seeding
  // must leave byte for byte as it is.
  std::string kept = old_hacker;
  kept.replace(kept.find("80s Hacker"), 10, "80s Hacker!");
  dir_.write("hacker.toml", kept);
  seed_theme_folder(dir_.path());
  EXPECT_EQ(dir_.read("hacker.toml"), kept);
}

TEST_F(ThemeFolder, NewThemeSlugs) {
  // The files are empty because only their existence matters: a slug is taken even if its file
  // holds no usable theme.
  dir_.write("sunset.toml", "");
  dir_.write("hacker.toml", "");
  struct Case {
    const char* name;
    const char* slug;
  };
  // Letters outside ASCII count as separators. In the third name the accented "a" and the space
  // after it form one run and give a single "-", while the final "!" would leave a trailing "-"
  // and is dropped.
  const Case cases[] = {{"Sunset", "sunset-2"},
                        {"Hacker", "hacker-2"},
                        {"D\xC3\xA9j\xC3\xA0 vu!", "d-j-vu"},
                        {"--Hello, World--", "hello-world"},
                        {"   ", "my-theme"},
                        {"\xC3\xA9\xC3\xA9", "my-theme"}};
  for (const Case& c : cases) EXPECT_EQ(new_theme_slug(c.name, dir_.path()), c.slug) << c.name;
  dir_.write("sunset-2.toml", "");
  EXPECT_EQ(new_theme_slug("Sunset", dir_.path()), "sunset-3");
}

TEST(ThemeVisuals, BadColoursTurnMagentaAndTintHoverStates) {
  ThemeSpec t = builtin_themes().front();
  t.background = "#12345";
  t.accent = "bad";
  t.square_corners = true;
  const ThemeVisuals v = theme_visuals(t);
  EXPECT_EQ(v.panel_fill, kBadThemeColour);
  EXPECT_EQ(v.window_fill, kBadThemeColour);
  EXPECT_EQ(v.active.bg_stroke, kBadThemeColour);
  // The hover fill blends a colour that still reads with the fallback accent at 0.18, so a bad
  // accent shows up in hover states too.
  EXPECT_EQ(v.hovered.bg_fill, mix_rgb_opaque(rgb(0x10, 0x26, 0x31), kBadThemeColour, 0.18f));
  EXPECT_EQ(v.hovered.expansion, 1);
  EXPECT_EQ(v.inactive.rounding, 0);
  EXPECT_EQ(v.window_rounding, 0);
  EXPECT_EQ(v.override_text, rgb(0xd7, 0xee, 0xf0));

  // The win95 theme has no text override, so its text colour comes from the non-interactive
  // foreground. The grey window stroke is a value of the light base style, which the theme does
  // not replace.
  const ThemeVisuals light = theme_visuals(builtin_themes()[2]);
  EXPECT_FALSE(light.dark);
  EXPECT_FALSE(light.override_text);
  EXPECT_EQ(visuals_text_colour(light), rgb(0, 0, 0));
  EXPECT_EQ(light.window_stroke, rgb(190, 190, 190));
  EXPECT_EQ(light.inactive.rounding, 0);
}

class ThemeChoice : public ::testing::Test {
 protected:
  // Loads without seeding, so the registry holds the five built-ins and the folder stays empty
  // until a test writes to it. The save callback just counts its calls.
  void SetUp() override {
    settings_ = std::make_shared<SettingsStore>(default_settings(), [this](const Settings&) { ++saves_; });
    theme_.settings = settings_.get();
    registry_.dir = dir_.path();
    (void)load_theme_registry(registry_);
  }
  std::string saved_slug() { return settings_->snapshot()->theme; }

  testing::TempDir dir_;
  ThemeRegistry registry_;
  ThemeSpec active_ = builtin_themes().front();
  std::optional<std::string> notice_;
  std::shared_ptr<SettingsStore> settings_;
  // Refers to the members above, so what the tested functions change is read back directly from
  // `active_` and `notice_`. The store is filled in by SetUp, once it exists.
  ThemeSelection theme_{registry_, active_, notice_, nullptr};
  int saves_ = 0;
};

// Each built-in theme has a signal set of its own, the first one the
// default set; a theme of the operator's takes the dark or the light one,
// and a built-in whose file the operator edited keeps its own.
TEST(ThemeSignals, EachBuiltInHasItsOwnSetAndOtherThemesFollowTheirLightness) {
  const std::vector<ThemeSpec> themes = builtin_themes();
  EXPECT_EQ(theme_signals(themes.front()), kDefaultSignals);
  // Compares each pair once, ten pairs for five themes, so two themes sharing a set are named in
  // the failure.
  for (std::size_t i = 0; i < themes.size(); ++i) {
    for (std::size_t j = i + 1; j < themes.size(); ++j)
      EXPECT_NE(theme_signals(themes[i]), theme_signals(themes[j]))
          << themes[i].slug << " " << themes[j].slug;
  }
  ThemeSpec custom = default_theme_spec();
  EXPECT_EQ(theme_signals(custom), kDefaultSignals);
  custom.dark = false;
  EXPECT_EQ(theme_signals(custom), theme_signals(resolve_theme(themes, "win95")));
  // Only the background changes and the slug stays "vim", which shows that the slug picks the set,
  // not the colours.
  ThemeSpec edited_vim = resolve_theme(themes, "vim");
  edited_vim.background = "#000000";
  EXPECT_EQ(theme_signals(edited_vim), theme_signals(resolve_theme(themes, "vim")));
}

TEST_F(ThemeChoice, SelectingStoresTheSlugAsGivenAndReportsBadColours) {
  select_theme(theme_, "VIM");
  EXPECT_EQ(saved_slug(), "VIM");
  EXPECT_EQ(active_.slug, "vim");
  EXPECT_FALSE(notice_);

  select_theme(theme_, "nothing-here");
  EXPECT_EQ(saved_slug(), "nothing-here");
  EXPECT_EQ(active_.slug, "hacker");

  dir_.write("odd.toml", "background = \"#12345\"\n");
  (void)load_theme_registry(registry_);
  select_theme(theme_, "odd");
  EXPECT_EQ(notice_,
            "Theme color `background` = \"#12345\" isn't a valid #rrggbb \xE2\x80\x94 using a fallback.");
  // Flushing first lets a pending save reach the counter. The check asks for at least one save,
  // not one per selection.
  settings_->flush();
  EXPECT_GE(saves_, 1);
}

TEST_F(ThemeChoice, CreatingCopiesTheActiveThemeUnderAFreshSlug) {
  select_theme(theme_, "vim");
  // The active theme is vim at this point, so its background proves that the copy came from there.
  // The name is trimmed before it becomes both label and slug.
  create_theme_from_current(theme_, "  Sunset  ");
  EXPECT_EQ(active_.slug, "sunset");
  EXPECT_EQ(active_.label, "Sunset");
  EXPECT_EQ(active_.background, "#282828");
  EXPECT_EQ(saved_slug(), "sunset");
  EXPECT_EQ(
      notice_,
      "Created \xE2\x80\x9CSunset\xE2\x80\x9D. Use \xE2\x80\x9CModify with AI\xE2\x80\x9D to restyle it.");
  create_theme_from_current(theme_, "Sunset");
  EXPECT_EQ(active_.slug, "sunset-2");
  EXPECT_TRUE(fs::exists(dir_ / "sunset-2.toml"));

  // Another file that does not load is what the notice reports.
  dir_.write("broken.toml", "accent = \n");
  // The new theme is still written and selected. Only the notice changes, because an error from
  // the reload takes the place of the creation text.
  create_theme_from_current(theme_, "");
  EXPECT_EQ(active_.slug, "my-theme");
  ASSERT_TRUE(notice_);
  EXPECT_EQ(notice_->rfind("Theme `broken.toml` failed to parse: ", 0), 0u);

  registry_.dir.reset();
  create_theme_from_current(theme_, "x");
  EXPECT_EQ(notice_, "Couldn't create theme: no themes directory");
}

TEST(ThemeStartUp, SeedsLoadsAndCorrectsTheSavedSlug) {
  testing::ConfigSandbox sandbox;
  ThemeRegistry registry;
  ThemeSpec active = builtin_themes().front();
  Settings settings = default_settings();
  // The upper-case slug is found by the lower-cased comparison. Unlike select_theme, which stores
  // the text as given, start-up writes the slug it found back into the settings.
  settings.theme = "CYBERPUNK";
  EXPECT_TRUE(start_themes(registry, active, settings).empty());
  EXPECT_EQ(settings.theme, "cyberpunk");
  EXPECT_EQ(active.slug, "cyberpunk");
  EXPECT_TRUE(fs::exists(sandbox.config_dir() / "themes" / "hacker.toml"));
  EXPECT_EQ(registry.dir, sandbox.config_dir() / "themes");
}

}  // namespace
}  // namespace mossvane

namespace mossvane {
namespace {

// Leaves the colours empty, since the ordering looks at nothing but slug and label.
ThemeSpec named(std::string slug, std::string label) {
  ThemeSpec t;
  t.slug = std::move(slug);
  t.label = std::move(label);
  return t;
}

TEST(ThemeOrder, ListedThemesComeFirstThenLabelsFullyLowerCased) {
  const std::vector<std::string_view> order = {"vim", "hacker"};
  // The labels run against the listed order, so vim can come first only through its place in
  // `order`. A plain byte comparison would likewise put "Banana" before "apple", as "B" is below
  // "a".
  const ThemeSpec vim = named("vim", "Zzz"), hacker = named("hacker", "Aaa");
  const ThemeSpec apple = named("apple", "apple"), banana = named("banana", "Banana");
  const ThemeSpec upper = named("u", "ÉCLAIR"), lower = named("l", "éclair du soir");
  EXPECT_TRUE(theme_order_less(order, vim, hacker));
  EXPECT_FALSE(theme_order_less(order, hacker, vim));
  EXPECT_TRUE(theme_order_less(order, hacker, apple));
  EXPECT_FALSE(theme_order_less(order, apple, vim));
  // An upper-case first letter does not move a theme ahead.
  EXPECT_TRUE(theme_order_less(order, apple, banana));
  EXPECT_FALSE(theme_order_less(order, banana, apple));
  // Labels equal but for case compare by length.
  EXPECT_TRUE(theme_order_less(order, upper, lower));
  EXPECT_FALSE(theme_order_less(order, lower, upper));
}

}  // namespace
}  // namespace mossvane
