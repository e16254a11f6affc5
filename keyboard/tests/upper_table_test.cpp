// The upper-casing table: how the maker reads the two database files, and the
// committed table against a rebuild from the installed database.
#include <gtest/gtest.h>

#include <filesystem>

#include "keyboard/upper_table_maker.hpp"
#include "runtime/files.hpp"

namespace quor::keyboard {
namespace {

// A slice of each file as Unicode writes it, with the lines the maker must
// skip: conditional mappings, mappings equal to the one-to-one mapping, a
// range line and comments.
constexpr std::string_view kData =
    "0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
    "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n"
    "00DF;LATIN SMALL LETTER SHARP S;Ll;0;L;;;;;N;;;;;\n"
    "0131;LATIN SMALL LETTER DOTLESS I;Ll;0;L;;;;;N;;;0049;;0049\n"
    "3400;<CJK Ideograph Extension A, First>;Lo;0;L;;;;;N;;;;;\n"
    "1F80;GREEK SMALL LETTER ALPHA WITH PSILI AND YPOGEGRAMMENI;Ll;0;L;1F00 0345;;;;N;;;1F88;;1F88\n";
constexpr std::string_view kSpecial =
    "# SpecialCasing-15.0.0.txt\n"
    "\n"
    "00DF; 00DF; 0053 0073; 0053 0053; # LATIN SMALL LETTER SHARP S\n"
    "1F80; 1F80; 1F88; 1F08 0399; # GREEK SMALL LETTER ALPHA WITH PSILI AND YPOGEGRAMMENI\n"
    "0069; 0069; 0130; 0130; tr; # LATIN SMALL LETTER I\n"
    "0131; 0131; 0049; 0049; # same as its one-to-one mapping\n";

TEST(UpperTableMaker, KeepsOneToOneAndUnconditionalManyMappings) {
  const auto table = make_upper_table(kData, kSpecial);
  ASSERT_TRUE(table) << table.error().message;
  EXPECT_NE(table->find("{0x0061, 0x0041}, {0x0131, 0x0049}, {0x1F80, 0x1F88},\n"),
            std::string::npos)
      << *table;
  EXPECT_NE(table->find("    {0x00DF, \"\\x53\\x53\"},\n"
                        "    {0x1F80, \"\\xE1\\xBC\\x88\\xCE\\x99\"},\n};\n"),
            std::string::npos)
      << *table;
  EXPECT_EQ(table->find("0x0069"), std::string::npos) << "a Turkish-only mapping";
  EXPECT_EQ(table->find("0x3400"), std::string::npos);
}

TEST(UpperTableMaker, RefusesMalformedLines) {
  struct Case {
    std::string_view data, special, message;
  };
  const Case cases[] = {
      {"0061;a;Ll\n", "", "UnicodeData.txt line 1: 3 fields"},
      {"XYZ;a;Ll;0;L;;;;;N;;;0041;;0041\n", "", "UnicodeData.txt line 1: bad code point"},
      {"0061;a;Ll;0;L;;;;;N;;;D800;;\n", "", "UnicodeData.txt line 1: bad uppercase mapping"},
      {"", "# c\n00DF; 00DF; 0053\n", "SpecialCasing.txt line 2: 3 fields"},
      {"", "00DF; 00DF; 0053 0073; 0053 zz; # x\n",
       "SpecialCasing.txt line 1: bad uppercase mapping"},
      {"", "00DF; 00DF; 0053; ; # x\n", "SpecialCasing.txt line 1: empty uppercase mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto table = make_upper_table(c.data, c.special);
    ASSERT_FALSE(table);
    EXPECT_EQ(table.error().message, c.message);
  }
}

// Debian's unicode-data (installed by scripts/install-deps) is the source of
// the committed table.
TEST(UpperTableMaker, CommittedTableIsTheInstalledDatabaseRebuilt) {
  const std::filesystem::path dir = "/usr/share/unicode";
  if (!std::filesystem::exists(dir / "SpecialCasing.txt"))
    GTEST_SKIP() << "no Unicode Character Database in " << dir;
  const auto data = read_file(dir / "UnicodeData.txt");
  const auto special = read_file(dir / "SpecialCasing.txt");
  ASSERT_TRUE(data && special);
  const auto rebuilt = make_upper_table(*data, *special);
  ASSERT_TRUE(rebuilt) << rebuilt.error().message;
  const auto committed = read_file(QUOR_UPPER_TABLE);
  ASSERT_TRUE(committed) << committed.error().message;
  EXPECT_TRUE(*rebuilt == *committed)
      << "keyboard/upper_table.inc is out of date: rebuild it with make_upper_table";
}

}  // namespace
}  // namespace quor::keyboard
