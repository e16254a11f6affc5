#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/font.hpp"
#include "runtime/tests/test_font.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp() replaces the six X in place, so it needs a writable buffer; path_ takes its own
    // copy of the name before tmpl goes away.
    std::string tmpl = (fs::temp_directory_path() / "quor-font-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// resize_file() needs an existing file, hence the empty write first; the added length reads as
// zeros.
void make_sized_file(const fs::path& path, std::uintmax_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

// Puts a stand-in fc-match first on PATH for the lifetime of the object.
class FcMatchStandIn {
 public:
  // PATH must be set on entry, since old_ is built from what getenv() returns. It is copied before
  // setenv() changes the variable, so the destructor can put back the same value.
  FcMatchStandIn(const fs::path& dir, std::string_view script) : old_(getenv("PATH")) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    write_file(bin / "fc-match", std::string{"#!/bin/sh\n"} + std::string{script});
    fs::permissions(bin / "fc-match", fs::perms::owner_all);
    // Only the stand-in's directory and the shell: a real fc-match must not
    // be reachable.
    setenv("PATH", (bin.string() + ":/bin:/usr/bin").c_str(), 1);
    if (script.empty()) {
      fs::remove(bin / "fc-match");
      setenv("PATH", bin.string().c_str(), 1);
    }
  }
  ~FcMatchStandIn() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(ReadFontFile, EnforcesTheSizeLimitAndPassesSystemErrors) {
  TempDir dir;
  // The limit is inclusive: 10485760 bytes must load and one byte more must not.
  make_sized_file(dir.path() / "limit.ttf", kMaxFontFileBytes);
  make_sized_file(dir.path() / "over.ttf", kMaxFontFileBytes + 1);

  auto at_limit = read_font_file((dir.path() / "limit.ttf").string());
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->size(), kMaxFontFileBytes);

  auto over = read_font_file((dir.path() / "over.ttf").string());
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "Font file too large (10485761 bytes, max 10485760 bytes)");

  auto missing = read_font_file((dir.path() / "missing.ttf").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory");

  // Only a regular file is read, and without waiting: a FIFO given as the
  // font has no writer.
  const fs::path fifo = dir.path() / "fifo.ttf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both paths exist, so the refusal has to come from the file type and not from a failed lookup.
  for (const fs::path& not_a_file : {fifo, dir.path()}) {
    auto refused = read_font_file(not_a_file.string());
    ASSERT_FALSE(refused.has_value()) << not_a_file;
    EXPECT_EQ(refused.error().message, "not a regular file") << not_a_file;
  }
}

TEST(ReadFontFile, WithoutALimitReadsARegularFileWholeAndNothingElse) {
  TempDir dir;
  // The default limit would refuse these 10489857 bytes, so success shows that kNoFontFileLimit
  // lifts it.
  make_sized_file(dir.path() / "cjk.ttf", kMaxFontFileBytes + 4097);
  auto big = read_font_file((dir.path() / "cjk.ttf").string(), {}, kNoFontFileLimit);
  ASSERT_TRUE(big.has_value()) << big.error().message;
  EXPECT_EQ(big->size(), kMaxFontFileBytes + 4097);
  // A device would give bytes for ever; a directory has none.
  EXPECT_FALSE(read_font_file("/dev/zero", {}, kNoFontFileLimit).has_value());
  EXPECT_FALSE(read_font_file(dir.path().string(), {}, kNoFontFileLimit).has_value());
}

TEST(FindFont, EachSourceInOrderWithItsMessages) {
  TempDir dir;
  const fs::path good = dir.path() / "good.ttf";
  const fs::path other = dir.path() / "other.ttf";
  const fs::path big = dir.path() / "big.ttf";
  // The contents differ so that bytes taken from the wrong file are noticed even when the reported
  // path is right.
  write_file(good, "GOOD");
  write_file(other, "OTHER");
  make_sized_file(big, kMaxFontFileBytes + 1);
  const std::string missing = (dir.path() / "missing.ttf").string();
  // Named strings, since the candidate lists below hold string_views into them and are used until
  // the loop ends.
  const std::string good_s = good.string(), other_s = other.string(), big_s = big.string();

  struct Case {
    const char* name;
    // nullopt means no font was set and discovery runs; an empty string counts as a set font and
    // fails like an unreadable path.
    std::optional<std::string> setting;
    std::string fc_match;  // script body; empty: fc-match absent
    std::vector<std::string_view> candidates;
    std::string expected_path;  // empty: an error is expected
    std::string expected_error;
  };
  // In the fc-match absent row the search passes over the missing file, then the 10485761-byte
  // one, and settles on good.ttf although other.ttf is readable too. A set font ends the search
  // even when it fails.
  const Case cases[] = {
      {"setting wins over discovery", good_s, "echo " + other_s, {other_s}, good_s, ""},
      {"missing setting is fatal, no fallback",
       missing,
       "echo " + good_s,
       {good_s},
       "",
       "Cannot read font '" + missing + "': No such file or directory"},
      {"empty setting is fatal",
       std::string{},
       "echo " + good_s,
       {good_s},
       "",
       "Cannot read font '': No such file or directory"},
      {"too large setting",
       big_s,
       "",
       {good_s},
       "",
       "Cannot read font '" + big_s +
           "': Font file too large (10485761 bytes, max 10485760 bytes)"},
      {"fc-match output trimmed",
       std::nullopt,
       "printf '  %s\\n' " + good_s,
       {other_s},
       good_s,
       ""},
      {"fc-match failing falls to the list",
       std::nullopt,
       "echo " + good_s + "; exit 1",
       {missing, other_s},
       other_s,
       ""},
      {"fc-match naming a too large file falls to the list",
       std::nullopt,
       "echo " + big_s,
       {other_s},
       other_s,
       ""},
      {"fc-match empty output", std::nullopt, "exit 0", {other_s}, other_s, ""},
      {"fc-match absent", std::nullopt, "", {missing, big_s, good_s, other_s}, good_s, ""},
      {"nothing readable",
       std::nullopt,
       "echo " + missing,
       {missing, big_s},
       "",
       "No font found. Install a monospace font or use --font <path>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Destroyed at the end of each round, so the next row again saves the original PATH and not
    // the one set here.
    FcMatchStandIn stand_in(dir.path(), c.fc_match);
    auto found = find_font(c.setting, c.candidates);
    if (c.expected_path.empty()) {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().message, c.expected_error);
    } else {
      ASSERT_TRUE(found.has_value()) << found.error().message;
      EXPECT_EQ(found->path, c.expected_path);
      std::ifstream in(c.expected_path, std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(std::string(found->bytes.begin(), found->bytes.end()), content);
    }
  }
}

// Several fc-match queries are asked in order until one names a readable
// file; a larger size limit applies to every file the search reads.
TEST(FindFont, QueriesInOrderAndALargerLimit) {
  TempDir dir;
  const fs::path log = dir.path() / "queries";
  const fs::path good = dir.path() / "good.ttf";
  const fs::path big = dir.path() / "big.ttc";
  write_file(good, "GOOD");
  make_sized_file(big, kMaxFontFileBytes + 1);
  const std::string missing = (dir.path() / "missing.ttf").string();
  // 32 MiB, above the 10485761 bytes of big.ttc, so the same file is accepted under this limit and
  // refused under kMaxFontFileBytes.
  constexpr std::uint64_t kLimit = 33554432;
  const std::string_view queries[] = {"monospace:lang=ja", "monospace"};
  const std::string big_s = big.string(), good_s = good.string();
  const std::string_view candidates[] = {missing, big_s, good_s};

  struct Case {
    const char* name;
    std::string answers;  // the shell case arms: query) answer ;;
    std::uint64_t limit;
    // query is the one that named the file, empty when a candidate supplied it; asked is the
    // expected log, one line for each call of fc-match in order.
    std::string path, query, asked;
  };
  // In the third row the limit is 10485760, so the 10485761-byte answer to the first query is
  // dropped and the second is asked. In the last row big.ttc wins over good.ttf, since the larger
  // limit covers the candidates too.
  const Case cases[] = {
      {"the first query's file", "monospace:lang=ja) echo " + big.string() + ";;", kLimit,
       big.string(), "monospace:lang=ja", "monospace:lang=ja\n"},
      {"the first names a missing file",
       "monospace:lang=ja) echo " + missing + ";; monospace) echo " + good.string() + ";;", kLimit,
       good.string(), "monospace", "monospace:lang=ja\nmonospace\n"},
      {"the first names a file over the limit",
       "monospace:lang=ja) echo " + big.string() + ";; monospace) echo " + good.string() + ";;",
       kMaxFontFileBytes, good.string(), "monospace", "monospace:lang=ja\nmonospace\n"},
      {"neither answers: the candidates", "*) exit 1;;", kLimit, big.string(), "",
       "monospace:lang=ja\nmonospace\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script appends, so a log left by the previous row would spoil the comparison with asked.
    fs::remove(log);
    // The query is expected as the third argument, which ties the test to the command line that
    // find_font() runs. Logging comes first so that a query is recorded even when its arm exits.
    FcMatchStandIn stand_in(dir.path(), "echo \"$3\" >> '" + log.string() + "'\ncase \"$3\" in " +
                                            c.answers + " esac\n");
    auto found = find_font(std::nullopt, candidates, {}, queries, c.limit);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(found->path, c.path);
    EXPECT_EQ(found->query, c.query);
    EXPECT_EQ(found->bytes.size(), fs::file_size(c.path));
    std::ifstream in(log);
    std::string asked((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(asked, c.asked);
  }

  // The limit also words the error of a set font.
  const fs::path huge = dir.path() / "huge.ttc";
  make_sized_file(huge, kLimit + 1);
  auto over = find_font(huge.string(), {}, {}, queries, kLimit);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message,
            "Cannot read font '" + huge.string() +
                "': Font file too large (33554433 bytes, max 33554432 bytes)");
}

TEST(FontParse, RejectsWhatIsNotAFont) {
  for (std::string junk :
       {std::string{}, std::string{"not a font at all"}, std::string(64, '\0')}) {
    auto font = Font::parse(std::vector<std::uint8_t>(junk.begin(), junk.end()));
    ASSERT_FALSE(font.has_value());
    EXPECT_TRUE(font.error().message.starts_with("Failed to parse font: ")) << font.error().message;
  }
}

TEST(FontParse, LoadsARealFontWithSaneMetrics) {
  const Font& font = test_font();
  EXPECT_GT(font.ascent(20), 10.0f);
  // Descent is negative below the baseline, so subtracting it adds: an ascent of 18 and a descent
  // of -5 need a line of at least 23.
  EXPECT_LT(font.descent(20), 0.0f);
  EXPECT_GE(font.line_height(20), font.ascent(20) - font.descent(20));
  // Doubling the size must double the line height; rounding to whole pixels could break this, as
  // 23.4 and 46.8 would become 23 and 47.
  EXPECT_FLOAT_EQ(font.line_height(40), 2 * font.line_height(20));
  EXPECT_NE(font.glyph_index(U'A'), 0u);
  // A character the font lacks maps to the missing-glyph box, which has ink.
  EXPECT_EQ(font.glyph_index(U'\U0001F600'), 0u);
  const GlyphBitmap& box = font.glyph(0, 20);
  EXPECT_GT(box.width * box.height, 0u);
}

// Font::load reads the face from the file it was found at when that file
// still matches what was read, else from the bytes; either way the glyphs
// are those of the font, and the file can go away after loading.
TEST(FontLoad, SameGlyphsFromTheFileOrFromTheBytes) {
  TempDir dir;
  const fs::path copy = dir.path() / "Copy.ttf";
  fs::copy_file(kTestFontPath, copy);
  auto bytes = read_font_file(copy.string());
  ASSERT_TRUE(bytes);
  const std::uint32_t index = test_font().glyph_index(U'Q');
  const GlyphBitmap& expected = test_font().glyph(index, 24);
  struct Case {
    const char* name;
    std::string path;
  };
  // A FIFO put where the file was has no writer: opening it plainly would
  // wait for one for ever.
  const fs::path fifo = dir.path() / "Fifo.ttf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Case cases[] = {{"the file", copy.string()},
                        {"no path", ""},
                        {"a path that is not the file read", kTestFontPath + std::string("x")},
                        {"a FIFO where the file was", fifo.string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = Font::load({*bytes, c.path, {}});
    ASSERT_TRUE(font) << font.error().message;
    // Deleted after loading but before this font draws its glyph, so the outline has to come from
    // what load() already holds. No later case needs the copy.
    if (c.path == copy.string()) fs::remove(copy);
    const GlyphBitmap& got = font->glyph(font->glyph_index(U'Q'), 24);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.coverage, expected.coverage);
  }
  // A file that changed size since it was read is not used: the bytes are.
  write_file(copy, "short");
  auto font = Font::load({*bytes, copy.string(), {}});
  ASSERT_TRUE(font) << font.error().message;
  EXPECT_EQ(font->glyph(font->glyph_index(U'Q'), 24).coverage, expected.coverage);
}

}  // namespace
}  // namespace quor
