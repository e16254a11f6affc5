// Icon discovery over fixture trees standing in for /usr/share and the
// user's applications folder, and icon loading: the size order, the name a
// command gives, the -bin pass, Icon= lines, the icon setting, fitting,
// slots by button number, and the lines said for each outcome.
#include "launcher/icons.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/process.hpp"
#include "tests/harness/harness.hpp"

namespace quor::launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A w x h RGBA PNG of one colour, as bytes.
std::string png(int w, int h, std::array<std::uint8_t, 4> rgba = {255, 0, 0, 255}) {
  Image image;
  image.width = w;
  image.height = h;
  image.channels = 4;
  // Appends the four bytes once per pixel, so the buffer holds w * h * 4 bytes, in step with
  // channels = 4. An 8 x 8 image has 256.
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  auto bytes = encode_png(image);
  EXPECT_TRUE(bytes);
  return std::string(bytes->begin(), bytes->end());
}

// A share folder (icons/hicolor, pixmaps, applications) and a user
// applications folder.
struct Fixture {
  // Must be declared before roots, whose initializer calls dir.path(); members are initialized in
  // the order of declaration.
  TempDir dir;
  IconRoots roots{.share = dir.path() / "share", .user_applications = dir.path() / "user"};
  Logger log{"quorLauncher"};

  // Empty text stands for "any valid icon" and writes an 8 x 8 PNG, so this helper cannot create
  // an empty file. The full path comes back as a string, ready to be compared with what the search
  // returns.
  std::string put(const std::string& relative, const std::string& text = "") {
    return dir.write(relative, text.empty() ? png(8, 8) : text).string();
  }
  std::string hicolor(const std::string& size, const std::string& name) {
    return put("share/icons/hicolor/" + size + "/apps/" + name + ".png");
  }
  // The default of 93 is the cell a single button gets on a 96 pixel tile. It makes 96x96 the
  // first size folder tried.
  std::optional<std::string> find(std::string_view command, std::uint32_t cell_px = 93,
                                  std::optional<std::string> icon = std::nullopt) {
    return find_icon_path(command, icon, cell_px, roots, log);
  }
};

TEST(LauncherIconName, FirstWordAfterItsLastSlash) {
  // The command is cut in two steps: "/usr/bin/gimp-2.10 %f" gives the first word
  // "/usr/bin/gimp-2.10", then the part after its last slash, "gimp-2.10". Dots and capitals stay.
  // A word ending in a slash gives the empty name. Leading Unicode spaces are skipped like ASCII
  // ones.
  const std::pair<const char*, const char*> cases[] = {
      {"firefox --new-window", "firefox"},
      {"/usr/bin/gimp-2.10 %f", "gimp-2.10"},
      {"   \txterm -e top", "xterm"},
      {"\xe2\x80\x83\xc2\xa0kitty\xe3\x80\x80-1", "kitty"},  // em space, nbsp, ideographic
      {"Org.Example.App", "Org.Example.App"},
      {"./run/", ""},
      {"/opt/tool/ --x", ""},
      {"", ""},
      {"   ", "   "},  // no word: the whole command
      {"sh -c \"a; b\"", "sh"},
  };
  for (const auto& [command, name] : cases)
    EXPECT_EQ(icon_name_for_command(command), name) << command;
}

TEST(LauncherIconSizes, NearestTheCellFirst) {
  // The order follows the distance from the cell: for 93 the distances are 3 (96), 29 (64), 35
  // (128), 45 (48) and 163 (256).
  EXPECT_EQ(sorted_sizes(93), (SizeOrder{"96x96", "64x64", "128x128", "48x48", "256x256"}));
  EXPECT_EQ(sorted_sizes(45), (SizeOrder{"48x48", "64x64", "96x96", "128x128", "256x256"}));
  // 112 lies 16 from both 96 and 128, and the larger size must come first in such a tie.
  EXPECT_EQ(sorted_sizes(112), (SizeOrder{"128x128", "96x96", "64x64", "48x48", "256x256"}));
  EXPECT_EQ(sorted_sizes(992), (SizeOrder{"256x256", "128x128", "96x96", "64x64", "48x48"}));
  EXPECT_EQ(size_distance(93, "128x128"), 35u);
  // Here the cell is larger than the icon. The result is unsigned, so the subtraction must go the
  // other way round to give 44 and not wrap.
  EXPECT_EQ(size_distance(300, "256x256"), 44u);
}

TEST(LauncherDesktopEntry, IconLines) {
  // The first non-empty value wins, whatever section it is in, so "in-action" beats the later
  // "main". The key must be exactly "Icon" in that case, with no language suffix. Space around the
  // line is dropped, as the em space case shows, so " Icon = spaced" fails only for the space
  // before the equals sign. Space inside a value is kept.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"[Desktop Entry]\nIcon=\nIcon=foo\nIcon=bar\n", "foo"},
      {"Icon[de]=de\nicon=lower\nICON=upper\n Icon = spaced\n", std::nullopt},
      {"[Desktop Action new]\nIcon=in-action\n[Desktop Entry]\nIcon=main\n", "in-action"},
      {"Icon=  padded\t\r\n", "padded"},
      {"\xe2\x80\x83Icon=\xc2\xa0org.example.App\xe3\x80\x80", "org.example.App"},
      {"Icon=/opt/app/icon.svg", "/opt/app/icon.svg"},
      {"Icon=a b", "a b"},
      {"Icon=\xff", std::nullopt},  // not UTF-8: the whole entry is passed over
      {"", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(desktop_icon_value(text), value) << text;
}

TEST(LauncherDiscovery, HicolorSizeFolderNearestTheCell) {
  Fixture f;
  const auto small = f.hicolor("48x48", "firefox");
  const auto large = f.hicolor("128x128", "firefox");
  // For a 45 pixel cell 48x48 is 3 away and wins. For 93, 128x128 is 35 away and 48x48 is 45, so
  // the larger file is taken.
  EXPECT_EQ(f.find("firefox --private", 45), small);
  EXPECT_EQ(f.find("firefox --private", 93), large);
  f.hicolor("32x32", "other");
  // The helper adds ".png", so this writes other.svg.png, which does not match the name "other".
  // 32x32 above is not one of the sizes searched.
  f.hicolor("96x96", "other.svg");
  EXPECT_EQ(f.find("other"), std::nullopt) << "only the five PNG size folders";
}

TEST(LauncherDiscovery, PixmapsThenDesktopEntriesThenTheBinPass) {
  Fixture f;
  // The theme before the pixmaps.
  f.put("share/pixmaps/both.png");
  // Written after the pixmap of the same name, and still found first: the place decides, not the
  // age of the file.
  const auto themed = f.hicolor("64x64", "both");
  EXPECT_EQ(f.find("both"), themed);

  // An entry naming an icon by name, in the theme or the pixmaps.
  f.put("share/applications/app.desktop", "[Desktop Entry]\nIcon=org.example.App\n");
  const auto by_name = f.put("share/pixmaps/org.example.App.png");
  EXPECT_EQ(f.find("/usr/bin/app --x"), by_name);
  // The same entry now leads to the theme file, although 256 is far from the 93 pixel cell. Any
  // searched theme size comes before the pixmaps for a name taken from an entry too.
  const auto themed_name = f.hicolor("256x256", "org.example.App");
  EXPECT_EQ(f.find("app"), themed_name);

  // A name taken literally: foo.png is looked for as foo.png.png.
  f.put("share/applications/lit.desktop", "Icon=lit.png\n");
  f.put("share/pixmaps/lit.png");
  EXPECT_EQ(f.find("lit"), f.dir.path() / "share/pixmaps/lit.png") << "found by its own name";
  f.put("share/applications/lit2.desktop", "Icon=lit.png\n");
  // No icon is called lit2, so the entry is read and its value gets ".png" added. That gives
  // lit.png.png, which does not exist, even though lit.png does.
  EXPECT_EQ(f.find("lit2"), std::nullopt);

  // An absolute value must be a regular file.
  const auto absolute = f.put("elsewhere/icon.svg", "<svg/>");
  f.put("share/applications/abs.desktop", "Icon=" + absolute + "\n");
  EXPECT_EQ(f.find("abs"), absolute);
  f.put("share/applications/gone.desktop", "Icon=/nowhere/icon.png\n");
  // This is the path that would result from treating the absolute value as a name under pixmaps
  // with ".png" added. It exists so that the test fails if a missing absolute icon is retried that
  // way.
  f.put("share/pixmaps/nowhere/icon.png.png");
  EXPECT_EQ(f.find("gone"), std::nullopt);

  // The second pass with "-bin".
  const auto bin = f.put("share/pixmaps/foo-bin.png");
  EXPECT_EQ(f.find("foo"), bin);
  const auto bin_entry = f.put("elsewhere/bar.png");
  // The second pass repeats the desktop entries as well as the image folders: "bar" has no match,
  // so bar-bin.desktop is read.
  f.put("share/applications/bar-bin.desktop", "Icon=" + bin_entry + "\n");
  EXPECT_EQ(f.find("bar --x"), bin_entry);

  // A command whose first word ends in '/': the empty name, then "-bin".
  const auto empty_bin = f.put("share/pixmaps/-bin.png");
  EXPECT_EQ(f.find("/opt/tool/ x"), empty_bin);
  EXPECT_EQ(f.find("nothing-here"), std::nullopt);
}

TEST(LauncherDiscovery, SystemEntriesShadowTheUsersOnesThatDecode) {
  Fixture f;
  const auto system_icon = f.put("icons/system.png");
  const auto user_icon = f.put("icons/user.png");
  f.put("share/applications/app.desktop", "Icon=" + system_icon + "\n");
  // Both folders hold app.desktop, and the system's usable entry ends the search before the user's
  // is read.
  f.put("user/app.desktop", "Icon=" + user_icon + "\n");
  EXPECT_EQ(f.find("app"), system_icon);

  // A system entry with no usable line, or not UTF-8, or a folder, or too
  // big moves on to the user's.
  const std::pair<std::string, std::string> passed_over[] = {
      {"blank", "[Desktop Entry]\nIcon=\n"},
      {"binary", "Icon=" + system_icon + "\n\xc3\x28\n"},
      {"huge", std::string(2 * 1024 * 1024, '#') + "\nIcon=" + system_icon + "\n"},
  };
  for (const auto& [name, text] : passed_over) {
    f.put("share/applications/" + name + ".desktop", text);
    f.put("user/" + name + ".desktop", "Icon=" + user_icon + "\n");
    EXPECT_EQ(f.find(name), user_icon) << name;
  }
  // A folder with the name of an entry must be passed over like an unreadable file, not end the
  // search.
  fs::create_directories(f.dir.path() / "share/applications/dir.desktop");
  f.put("user/dir.desktop", "Icon=" + user_icon + "\n");
  EXPECT_EQ(f.find("dir"), user_icon);

  // The user folder is optional. Without it, "blank", found through the user's entry a moment ago,
  // has only the system entry with its empty value left.
  f.roots.user_applications.reset();
  EXPECT_EQ(f.find("blank"), std::nullopt);
}

TEST(LauncherDiscovery, UserApplicationsFolderFromTheEnvironment) {
  const auto of = [](std::optional<std::string> home, std::optional<std::string> data) {
    return IconRoots::user_applications_of(
        {.home = home, .xdg_config_home = {}, .xdg_data_home = data});
  };
  // XDG_DATA_HOME wins over HOME when it has a value. An empty one counts as unset and falls back
  // to .local/share under HOME. With neither there is no user folder at all.
  EXPECT_EQ(of("/h", "/d"), fs::path("/d/applications"));
  EXPECT_EQ(of("/h", ""), fs::path("/h/.local/share/applications"));
  EXPECT_EQ(of("/h", std::nullopt), fs::path("/h/.local/share/applications"));
  EXPECT_EQ(of(std::nullopt, std::nullopt), std::nullopt);
}

TEST(LauncherDiscovery, TheIconSettingIsTheOnlyCandidate) {
  Fixture f;
  f.hicolor("96x96", "firefox");
  const auto mine = f.put("mine.png");
  // A theme icon for firefox exists in the nearest size, so getting the other path shows that the
  // setting comes before discovery.
  EXPECT_EQ(f.find("firefox", 93, mine), mine);

  f.log.set_quiet(true);
  // One path does not exist and the other is a folder; a setting must name a regular file. In both
  // cases the search ends with no result, although discovery would find the firefox theme icon.
  for (const std::string& missing :
       {(f.dir.path() / "missing.png").string(), (f.dir.path() / "share").string()}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(f.find("firefox", 93, missing), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "quorLauncher: icon not found: " + missing + "\n")
        << "said even when quiet";
  }
}

TEST(LauncherDiscovery, ARelativeIconSettingIsTakenFromTheWorkingDirectory) {
  Fixture f;
  f.put("work/rel.png");
  const fs::path before = fs::current_path();
  fs::current_path(f.dir.path() / "work");
  const auto found = f.find("x", 93, "rel.png");
  // The working directory belongs to the whole process, so it is put back before the check; later
  // tests would otherwise run from this folder. The path is returned as written, not made
  // absolute.
  fs::current_path(before);
  EXPECT_EQ(found, "rel.png");
}

// load_button_icons over a fixture tree, with what it said.
struct Loaded {
  IconSet icons;
  std::string said;
};
Loaded load(const LauncherConfig& config, const IconRoots& roots, std::uint32_t tile = 96) {
  Logger log{"quorLauncher"};
  // The logger takes quiet and verbose from the configuration before anything is loaded, since the
  // tests compare which lines those flags let through.
  log.follow(config);
  ::testing::internal::CaptureStderr();
  // Only this call runs between the start and the end of the capture, so `said` holds nothing but
  // the lines from loading.
  Loaded out{load_button_icons(config, tile, log, roots), ""};
  out.said = ::testing::internal::GetCapturedStderr();
  return out;
}

TEST(LauncherIconLoading, FittedToTheCellAndSlottedByButtonNumber) {
  Fixture f;
  const auto square = f.put("sq.png", png(48, 48));
  const auto wide = f.put("wide.png", png(64, 32));
  const auto tall = f.put("tall.PNG", png(32, 64));

  LauncherConfig one;
  one.buttons[0] = {"a", square, {}, {}};
  auto got = load(one, f.roots);
  ASSERT_TRUE(got.icons[0]);
  // One button on a 96 pixel tile has a 93 pixel cell and an icon target of 74, so the 48 x 48
  // image is enlarged.
  EXPECT_EQ(got.icons[0]->width, 74);
  EXPECT_EQ(got.icons[0]->height, 74);
  EXPECT_EQ(got.said, "quorLauncher: button 1: a -> " + square + "\n");

  LauncherConfig four;
  four.buttons = {
      {{"a", square, {}, {}}, {"b", wide, {}, {}}, {"c", tall, {}, {}}, {"d", square, {}, {}}}};
  got = load(four, f.roots);
  for (std::size_t i = 0; i < 4; ++i) ASSERT_TRUE(got.icons[i]) << i;
  // With four buttons the target is 36. The longer side is brought to it and the shape is kept: 64
  // x 32 becomes 36 x 18 and 32 x 64 becomes 18 x 36. The capitals in tall.PNG do not hinder
  // loading.
  EXPECT_EQ(std::pair(got.icons[0]->width, got.icons[0]->height), std::pair(36, 36));
  EXPECT_EQ(std::pair(got.icons[1]->width, got.icons[1]->height), std::pair(36, 18));
  EXPECT_EQ(std::pair(got.icons[2]->width, got.icons[2]->height), std::pair(18, 36));
  EXPECT_EQ(got.icons[2]->channels, 4);

  // Buttons 1 and 3: two halves; slot 1 stays empty. The tile's size, not
  // the setting's, decides (a reload keeps the start-up tile).
  LauncherConfig gap;
  gap.size = 1024;
  gap.buttons[0] = {"a", square, {}, {}};
  gap.buttons[2] = {"c", square, {}, {}};
  gap.buttons[1].icon = square;  // no command: no slot
  got = load(gap, f.roots, 128);
  EXPECT_TRUE(got.icons[0] && got.icons[2]);
  EXPECT_FALSE(got.icons[1] || got.icons[3]);
  // Two buttons on a 128 pixel tile have 61 pixel cells and a target of 48. Button 3 is drawn in
  // the second cell, but its icon stays at index 2.
  EXPECT_EQ(got.icons[2]->width, 48);
}

// TIFF comes from the decoder module loaded on first use (OpenEXR too; the
// runtime's format tests write those).
TEST(LauncherIconLoading, TiffThroughTheDecoderModule) {
  Fixture f;
  const fs::path path = f.dir.path() / "icon.tif";
  // Needs ImageMagick's convert on the machine; the test fails here without it. The 20 x 10 image
  // is later fitted to 74 x 37, and red makes its first byte 255.
  auto made = run_capture({"convert", "-size", "20x10", "xc:red", path.string()});
  ASSERT_TRUE(made && made->succeeded()) << (made ? made->err : made.error().message);
  LauncherConfig one;
  one.buttons[0] = {"a", path.string(), {}, {}};
  const auto got = load(one, f.roots);
  ASSERT_TRUE(got.icons[0]) << got.said;
  EXPECT_EQ(std::pair(got.icons[0]->width, got.icons[0]->height), std::pair(74, 37));
  EXPECT_EQ(got.icons[0]->pixels[0], 255);
}

TEST(LauncherIconLoading, AnIconAtItsTargetSizeKeepsItsPixels) {
  Fixture f;
  // 74 is exactly the target for a single button on the default tile. The colour is partly
  // transparent, so a needless pass through scaling or alpha handling could show up as changed
  // bytes.
  const std::string bytes = png(74, 74, {10, 20, 30, 40});
  LauncherConfig one;
  one.buttons[0] = {"a", f.put("exact.png", bytes), {}, {}};
  const auto got = load(one, f.roots);
  ASSERT_TRUE(got.icons[0]);
  auto decoded =
      decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(got.icons[0]->pixels, decoded->pixels);
}

TEST(LauncherIconLoading, FailuresLeaveThePlaceholderAndSayWhy) {
  Fixture f;
  f.hicolor("96x96", "app");  // never reached while an icon setting is given
  const auto svg = f.put("logo.svg", "<svg/>");
  // These bytes are a valid PNG, as are those in liar.jpg. Both must fail, because the extension
  // chooses the decoder, not the content.
  const auto no_extension = f.put("icon", png(4, 4));
  // The first 60 bytes keep the PNG signature and header but cut the file short, so the failure
  // comes from decoding and not from an unknown type.
  const auto truncated = f.put("cut.png", png(40, 40).substr(0, 60));
  const auto liar = f.put("liar.jpg", png(4, 4));
  struct Case {
    std::string icon;
    bool quiet;
    std::string said_begins;
  };
  const Case cases[] = {
      {svg, false, "quorLauncher: cannot load icon '" + svg + "': "},
      {svg, true, "quorLauncher: cannot load icon '" + svg + "': "},
      {no_extension, true, "quorLauncher: cannot load icon '" + no_extension + "': "},
      {truncated, false, "quorLauncher: cannot load icon '" + truncated + "': "},
      {liar, false, "quorLauncher: cannot load icon '" + liar + "': "},
      {"/no/such.png", false,
       "quorLauncher: icon not found: /no/such.png\nquorLauncher: button 1: app -> placeholder\n"},
      {"/no/such.png", true, "quorLauncher: icon not found: /no/such.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.icon + (c.quiet ? " quiet" : ""));
    LauncherConfig config;
    config.quiet = c.quiet;
    config.buttons[0] = {"app --x", c.icon, {}, {}};
    const auto got = load(config, f.roots);
    EXPECT_FALSE(got.icons[0]);
    EXPECT_TRUE(got.said.starts_with(c.said_begins)) << got.said;
    // The expected number of lines comes from the prefix. One that ends in a newline is the
    // complete output: two lines for the missing file, or one when quiet. A prefix that stops
    // before the decoder's own message stands for one line, hence the added 1.
    EXPECT_EQ(std::count(got.said.begin(), got.said.end(), '\n'),
              std::count(c.said_begins.begin(), c.said_begins.end(), '\n') +
                  (c.said_begins.ends_with('\n') ? 0 : 1))
        << "no placeholder line after a decoding failure";
  }

  LauncherConfig nothing;
  // The only button listed fills the tile, yet the line names it button 4, by its key. Finding
  // nothing by discovery is not an error: there is no "icon not found" line, and quiet drops the
  // placeholder line too.
  nothing.buttons[3].command = "nothing-anywhere";
  EXPECT_EQ(load(nothing, f.roots).said,
            "quorLauncher: button 4: nothing-anywhere -> placeholder\n");
  nothing.quiet = true;
  EXPECT_EQ(load(nothing, f.roots).said, "");
}

}  // namespace
}  // namespace quor::launcher
