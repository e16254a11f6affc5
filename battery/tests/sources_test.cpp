// quorBattery's sources: the sysfs reader over fixture power-supply trees,
// upsc's listing, the stand-in upsc (answering, failing, hanging, missing),
// the PATH test, the source selection, and the rules on readings
// (comparison, hours, the popup's title, rows and size).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "battery/popup.hpp"
#include "battery/source.hpp"
#include "battery/status.hpp"
#include "battery/sysfs.hpp"
#include "battery/tests/stand_in_upsc.hpp"
#include "battery/ups.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::battery {
namespace {

using Details = std::vector<DetailLine>;
using Attributes = std::map<std::string, std::string>;
using quor::test::TempDir;

// A power-supply class directory: each supply a directory reached through a
// link, as the kernel lays it out.
class PowerSupplyTree {
 public:
  // Writes the attribute files under devices/ and links the supply into the class directory. Use
  // it once for each name: creating a link that already exists throws. To change a value later,
  // write the file again through add_file.
  void add(const std::string& name, const Attributes& attributes) {
    for (const auto& [file, content] : attributes)
      dir_.write("devices/" + name + "/" + file, content);
    std::filesystem::create_directories(class_dir());
    std::filesystem::create_directory_symlink(dir_.path() / "devices" / name, class_dir() / name);
  }
  // A plain file in the class directory itself.
  void add_file(const std::string& name, std::string_view content) {
    // The name is joined to the path as it is, so "../devices/BAT1/capacity" climbs out of the
    // class directory and rewrites an attribute of a supply added before.
    dir_.write("power_supply/" + name, content);
  }
  // The directory does not exist until something is added, and EveryReadingSeesWhatChanged relies
  // on that for its first reading.
  std::filesystem::path class_dir() const { return dir_.path() / "power_supply"; }

 private:
  TempDir dir_{"quor-sysfs"};
};

// emplace leaves an existing key alone, so a type passed in extra would win over the one given
// here.
Attributes battery(Attributes extra = {}) {
  extra.emplace("type", "Battery\n");
  return extra;
}

// Hours are rounded to whole minutes before they are split, so 59.5 minutes become 60 and print as
// "1h 0m", not "60m". Negative, infinite and NaN values print a dash. A huge value is held at the
// largest signed 64-bit count of minutes: 9223372036854775807 / 60 gives 153722867280912930 hours
// and 7 minutes.
TEST(BatteryHours, Format) {
  const std::pair<double, const char*> cases[] = {
      {0.25, "15m"},
      {1.0, "1h 0m"},
      {2.25, "2h 15m"},
      {0.0, "0m"},
      {59.5 / 60, "1h 0m"},
      {-1.0, "\u2014"},
      {std::numeric_limits<double>::infinity(), "\u2014"},
      {std::nan(""), "\u2014"},
      {1e30, "153722867280912930h 7m"},
  };
  for (const auto& [hours, text] : cases) EXPECT_EQ(format_hours(hours), text) << hours;
}

// Two readings are the same when source, state, the rounded percent and the detail rows agree. The
// device and error fields do not count, so a change in one of them alone is not seen as a change.
TEST(BatteryStatus, SameWhatIsShown) {
  PowerStatus base;
  base.source = StatusSource::battery;
  base.state = ChargeState::discharging;
  // Rounds to 41, as 41.2 does, while 41.6 rounds to 42. The cases sit on both sides of that step.
  base.percent = 41.4;
  base.device = "BAT0";
  base.details = {{"Status", "Discharging"}};
  struct Case {
    const char* what;
    std::function<void(PowerStatus&)> change;
    bool same;
  };
  const Case cases[] = {
      {"nothing", [](PowerStatus&) {}, true},
      {"41.4 to 41.2", [](PowerStatus& s) { s.percent = 41.2; }, true},
      {"41.4 to 41.6", [](PowerStatus& s) { s.percent = 41.6; }, false},
      {"no percent", [](PowerStatus& s) { s.percent.reset(); }, false},
      {"device", [](PowerStatus& s) { s.device = "BAT1"; }, true},
      {"error", [](PowerStatus& s) { s.error = "x"; }, true},
      {"state", [](PowerStatus& s) { s.state = ChargeState::charging; }, false},
      {"source", [](PowerStatus& s) { s.source = StatusSource::ups; }, false},
      {"a value", [](PowerStatus& s) { s.details[0].second = "Full"; }, false},
      {"a line more", [](PowerStatus& s) { s.details.emplace_back("Cycles", "3"); }, false},
  };
  for (const auto& c : cases) {
    PowerStatus next = base;
    c.change(next);
    EXPECT_EQ(same_power_status(base, next), c.same) << c.what;
  }
  // The texts differ but nothing that is compared does, which agrees with the "error" case above.
  PowerStatus a = error_status("one"), b = error_status("two");
  EXPECT_TRUE(same_power_status(a, b));
}

TEST(BatterySysfs, FindsTheFirstBatteryByName) {
  PowerSupplyTree tree;
  tree.add("AC", {{"type", "Mains\n"}});
  tree.add("BAT2", battery());
  // Names are ordered as text, not by number: "BAT10" comes before "BAT2" because '1' sorts before
  // '2'. That makes BAT10 the first battery in this tree.
  tree.add("BAT10", battery());
  tree.add("hid-1", {{"type", "battery\n"}});  // any letter case, trimmed
  // A type that is not UTF-8 counts as no battery and must not stop the search.
  tree.add("odd", {{"type", "\xff"}});
  // Sorted before the others, neither is a battery: a type that is more
  // than the word, and a plain file in the class directory.
  tree.add("A-pack", {{"type", "Battery pack\n"}});
  tree.add_file("0file", "Battery\n");
  const auto dir = tree.class_dir();
  EXPECT_EQ(find_battery(std::nullopt, dir), dir / "BAT10");
  EXPECT_EQ(find_battery("BAT2", dir), dir / "BAT2");
  EXPECT_EQ(find_battery("hid-1", dir), dir / "hid-1");
  EXPECT_EQ(find_battery("AC", dir), dir / "BAT10");  // not a battery: the first one
  EXPECT_EQ(find_battery("BAT9", dir), dir / "BAT10");
  // A missing class directory is the same as finding no battery; nothing is thrown.
  EXPECT_EQ(find_battery(std::nullopt, dir / "missing"), std::nullopt);
  // A name typed with a trailing slash, as a shell completes it, is the
  // same battery, and the reading keeps its name.
  EXPECT_EQ(find_battery("BAT2/", dir), dir / "BAT2");
  // With its slash cut off the name is empty, which matches no supply, so the first battery is
  // taken.
  EXPECT_EQ(find_battery("/", dir), dir / "BAT10");
  const PowerStatus slashed = read_sysfs_status("BAT2//", dir);
  EXPECT_EQ(slashed.device, "BAT2");
  EXPECT_EQ(slashed.details.back(), (DetailLine{"Device", "BAT2"}));

  // More entries than one listing holds: the first battery is found in
  // whichever listing it comes.
  PowerSupplyTree many;
  // Both 150 and 299 are batteries, and a directory is listed in no promised order, so the search
  // has to go through every entry before it can answer 150. The number is padded to three digits
  // to make the text order the same as the number order.
  for (int i = 0; i < 300; ++i) {
    many.add(fmt::format("supply-{:03}-with-a-name-long-enough-to-fill-listings", i),
             {{"type", i == 299 || i == 150 ? "Battery\n" : "Mains\n"}});
  }
  EXPECT_EQ(find_battery(std::nullopt, many.class_dir()),
            many.class_dir() / "supply-150-with-a-name-long-enough-to-fill-listings");

  PowerSupplyTree none;
  none.add("AC", {{"type", "Mains"}});
  EXPECT_EQ(find_battery(std::nullopt, none.class_dir()), std::nullopt);
  // A wrong name falls back to the first battery, so the error that repeats the name appears when
  // the tree has no battery at all.
  EXPECT_EQ(read_sysfs_status("BAT9", none.class_dir()).error, "no sysfs battery named 'BAT9'");
  EXPECT_EQ(read_sysfs_status(std::nullopt, none.class_dir()).error, "no sysfs battery found");
}

// Nothing is kept between readings: each one sees what changed since the
// last (a battery plugged in or taken out, new values), and a class
// directory missing at first is looked for again.
TEST(BatterySysfs, EveryReadingSeesWhatChanged) {
  PowerSupplyTree tree;
  // Only a path so far: the directory behind it is made by the first add, after the first reading.
  const auto dir = tree.class_dir();
  EXPECT_EQ(read_sysfs_status(std::nullopt, dir).error, "no sysfs battery found");
  tree.add("AC", {{"type", "Mains\n"}});
  EXPECT_EQ(read_sysfs_status(std::nullopt, dir).error, "no sysfs battery found");

  tree.add("BAT1", battery({{"capacity", "50"}}));
  EXPECT_EQ(read_sysfs_status(std::nullopt, dir).device, "BAT1");
  // BAT0 sorts before BAT1, so it takes over as soon as it is plugged in, although BAT1 was being
  // read.
  tree.add("BAT0", battery({{"capacity", "20"}}));
  EXPECT_EQ(read_sysfs_status(std::nullopt, dir).device, "BAT0");
  // Removes the link and leaves the files under devices/ in place, so a reader that had kept the
  // old entry could still find them. The 50 below is BAT1's capacity; BAT0's was 20.
  std::filesystem::remove(tree.class_dir() / "BAT0");
  PowerStatus s = read_sysfs_status(std::nullopt, dir);
  EXPECT_EQ(s.device, "BAT1");
  EXPECT_EQ(s.percent, 50);

  tree.add_file("../devices/BAT1/capacity", "51\n");
  EXPECT_EQ(read_sysfs_status(std::nullopt, dir).percent, 51);
  EXPECT_EQ(read_sysfs_status("BAT1", dir).percent, 51);
}

// What one set of attribute files must give. The type is added by battery(), so the cases leave it
// out.
struct SysfsCase {
  const char* name;
  Attributes attributes;
  // Comes from capacity and is capped: 104 reads as 100. It is empty when capacity is missing or
  // bad, even if the charge or energy pair would allow it to be worked out, and it stays 60 when
  // energy_now is above energy_full.
  std::optional<double> percent;
  // The status word is matched exactly: "charging" in small letters is shown in its row but gives
  // unknown. "Not charging" counts as full at a capacity of 100, and as unknown at 99 or with no
  // capacity.
  ChargeState state;
  // Compared as a whole list, so the order of the rows counts as well as their text.
  Details details;
};

TEST(BatterySysfs, ReadingsAndTheirDetailLines) {
  // Values are in millionths: 30000000 shows as 30.0 Wh. Health is 50 / 60, or 83%. At 10 W,
  // discharging leaves 30 / 10 = 3 hours, and charging needs (50 - 30) / 10 = 2 hours. Some values
  // end in a newline and some do not, and both must read alike.
  const Attributes energy{{"capacity", "60\n"},        {"energy_now", "30000000\n"},
                          {"energy_full", "50000000"}, {"energy_full_design", "60000000"},
                          {"power_now", "10000000"},   {"status", "Discharging\n"}};
  // Overwrites existing keys, unlike battery(), so a case can replace a status or a power. The
  // base set is taken by value and stays as it was.
  auto with = [](Attributes a, Attributes more) {
    for (auto& [k, v] : more) a[k] = v;
    return a;
  };
  // Zero is not treated alike everywhere: a voltage of 0 is shown as "0.00 V", but zero power,
  // zero cycles and a zero design capacity drop their rows. When the energy pair is there the
  // charge pair is ignored, even if power_now cannot be read. Numbers are plain digits, so "1e6"
  // and "+50000000" are refused; current_now may carry one minus sign, which is dropped before the
  // time is worked out: 2.5 / 1.25 = 2 hours.
  const SysfsCase cases[] = {
      {"energy, discharging",
       energy,
       60,
       ChargeState::discharging,
       {{"Status", "Discharging"},
        {"Charge", "60%"},
        {"Energy", "30.0 / 50.0 Wh"},
        {"Health", "83% (60.0 Wh design)"},
        {"Power", "10.0 W"},
        {"Time left", "3h 0m"},
        {"Device", "BAT0"}}},
      {"energy, charging, with the identity lines",
       with(energy, {{"status", "Charging"},
                     {"voltage_now", "0"},
                     {"cycle_count", "12"},
                     {"technology", "Li-ion"},
                     {"model_name", "  DELL 5 "},
                     {"manufacturer", "SMP"}}),
       60,
       ChargeState::charging,
       {{"Status", "Charging"},
        {"Charge", "60%"},
        {"Energy", "30.0 / 50.0 Wh"},
        {"Health", "83% (60.0 Wh design)"},
        {"Power", "10.0 W"},
        {"Time to full", "2h 0m"},
        {"Voltage", "0.00 V"},
        {"Cycles", "12"},
        {"Technology", "Li-ion"},
        {"Model", "DELL 5"},
        {"Manufacturer", "SMP"},
        {"Device", "BAT0"}}},
      {"more energy than full, no power, unknown technology, no cycles",
       with(energy, {{"status", "Charging"},
                     {"energy_now", "60000000"},
                     {"power_now", "0"},
                     {"cycle_count", "0"},
                     {"technology", "Unknown"}}),
       60,
       ChargeState::charging,
       {{"Status", "Charging"},
        {"Charge", "60%"},
        {"Energy", "60.0 / 50.0 Wh"},
        {"Health", "83% (60.0 Wh design)"},
        {"Device", "BAT0"}}},
      {"charge attributes only",
       {{"capacity", "104"},
        {"status", "Discharging"},
        {"charge_now", "2500000"},
        {"charge_full", "5000000"},
        {"charge_full_design", "0"},
        {"current_now", "1250000"}},
       100,
       ChargeState::discharging,
       {{"Status", "Discharging"},
        {"Charge", "100%"},
        {"Charge", "2.50 / 5.00 Ah"},
        {"Current", "1.25 A"},
        {"Time left", "2h 0m"},
        {"Device", "BAT0"}}},
      // The kernel lets a discharging battery report its current below zero.
      {"a current below zero",
       {{"status", "Discharging"},
        {"charge_now", "2500000"},
        {"charge_full", "5000000"},
        {"current_now", "-1250000\n"}},
       std::nullopt,
       ChargeState::discharging,
       {{"Status", "Discharging"},
        {"Charge", "2.50 / 5.00 Ah"},
        {"Current", "1.25 A"},
        {"Time left", "2h 0m"},
        {"Device", "BAT0"}}},
      {"a current of a lone sign or a sign twice",
       {{"status", "Discharging"},
        {"charge_now", "2500000"},
        {"charge_full", "5000000"},
        {"current_now", "--1"}},
       std::nullopt,
       ChargeState::discharging,
       {{"Status", "Discharging"}, {"Charge", "2.50 / 5.00 Ah"}, {"Device", "BAT0"}}},
      {"energy wins over charge",
       with(energy, {{"charge_now", "1"}, {"charge_full", "2"}, {"power_now", "x"}}),
       60,
       ChargeState::discharging,
       {{"Status", "Discharging"},
        {"Charge", "60%"},
        {"Energy", "30.0 / 50.0 Wh"},
        {"Health", "83% (60.0 Wh design)"},
        {"Device", "BAT0"}}},
      {"not charging at 100",
       {{"capacity", "100"}, {"status", "Not charging"}},
       100,
       ChargeState::full,
       {{"Status", "Not charging"}, {"Charge", "100%"}, {"Device", "BAT0"}}},
      {"not charging at 99",
       {{"capacity", "99"}, {"status", "Not charging"}},
       99,
       ChargeState::unknown,
       {{"Status", "Not charging"}, {"Charge", "99%"}, {"Device", "BAT0"}}},
      {"not charging without capacity",
       {{"status", "Not charging"}},
       std::nullopt,
       ChargeState::unknown,
       {{"Status", "Not charging"}, {"Device", "BAT0"}}},
      {"status in another case",
       {{"capacity", "5"}, {"status", "charging"}},
       5,
       ChargeState::unknown,
       {{"Status", "charging"}, {"Charge", "5%"}, {"Device", "BAT0"}}},
      {"bad files leave their lines out",
       {{"capacity", "-5"},
        {"energy_now", "1e6"},
        {"energy_full", "+50000000"},
        {"voltage_now", std::string(70000, '1')},
        {"cycle_count", "99999999999999999999"},
        {"model_name", "\xc3("},
        {"manufacturer", ""}},
       std::nullopt,
       ChargeState::unknown,
       {{"Status", "Unknown"}, {"Device", "BAT0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PowerSupplyTree tree;
    tree.add("BAT0", battery(c.attributes));
    const PowerStatus s = read_sysfs_status(std::nullopt, tree.class_dir());
    EXPECT_EQ(s.source, StatusSource::battery);
    EXPECT_EQ(s.device, "BAT0");
    // Files that cannot be read as values cost their own rows and no more; the reading itself
    // still succeeds.
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.percent, c.percent);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.details, c.details);
    // Without the popup's rows it is the same reading with no rows.
    const PowerStatus lean =
        read_sysfs_status(std::nullopt, tree.class_dir(), DetailLines::left_out);
    EXPECT_EQ(lean.source, s.source);
    EXPECT_EQ(lean.device, s.device);
    EXPECT_EQ(lean.percent, s.percent);
    EXPECT_EQ(lean.state, s.state);
    EXPECT_TRUE(lean.details.empty());
  }
}

// One listing as upsc prints it, and the reading it must give. Keys come in any order, while the
// rows keep a fixed one.
struct UpscCase {
  const char* output;
  // Held within 0 to 100, so 120 gives 100 and -5 gives 0; sysfs, by contrast, drops a negative
  // capacity. The fraction is kept here, and the row rounds it: 42.5 shows as "43%".
  std::optional<double> percent;
  // OB or DISCHRG outweighs CHRG: "OL CHRG OB" is discharging. OL with neither of them nor CHRG
  // counts as full, and a status with none of these words is unknown.
  ChargeState state;
  // Known status words are spelled out and unknown ones such as XYZ are shown as they are. The
  // Status row is present even when its value is empty, so an empty listing gives two rows and not
  // an error.
  Details details;
};

TEST(BatteryUps, ListingToReading) {
  // The first valid line for a key counts: the one without a colon is skipped, 42.5 is taken and
  // the later 10 is ignored. The runtime is in seconds, so 5400 is "1h 30m". device.model is
  // preferred to ups.model, though it comes later in the listing. A byte that is not UTF-8 is
  // replaced in its row, where the sysfs reader leaves the row out.
  const UpscCase cases[] = {
      {"battery.charge: 87\nups.status: OL CHRG\nbattery.runtime: 5400\n",
       87,
       ChargeState::charging,
       {{"Status", "Online, Charging"},
        {"Charge", "87%"},
        {"Runtime", "1h 30m"},
        {"Device", "ups1"}}},
      {"ups.status: OB LB\r\nbattery.charge: 120\r\n",
       100,
       ChargeState::discharging,
       {{"Status", "On Battery, Low Battery"}, {"Charge", "100%"}, {"Device", "ups1"}}},
      {"ups.status: OL DISCHRG\nbattery.charge: -5\n",
       0,
       ChargeState::discharging,
       {{"Status", "Online, Discharging"}, {"Charge", "0%"}, {"Device", "ups1"}}},
      {"ups.status: OL CHRG OB\n",
       std::nullopt,
       ChargeState::discharging,
       {{"Status", "Online, Charging, On Battery"}, {"Device", "ups1"}}},
      {"ups.status:   OL  \n",
       std::nullopt,
       ChargeState::full,
       {{"Status", "Online"}, {"Device", "ups1"}}},
      {"ups.status: XYZ FSD\nbattery.charge: n/a\nbattery.runtime: soon\n",
       std::nullopt,
       ChargeState::unknown,
       {{"Status", "XYZ, Forced Shutdown"}, {"Device", "ups1"}}},
      // Only finite charges count.
      {"battery.charge: nan\nbattery.runtime: inf\n",
       std::nullopt,
       ChargeState::unknown,
       {{"Status", ""}, {"Device", "ups1"}}},
      {"battery.charge 50\nbattery.charge: 42.5\nbattery.charge: 10\nups.status:\n",
       42.5,
       ChargeState::unknown,
       {{"Status", ""}, {"Charge", "43%"}, {"Device", "ups1"}}},
      {"battery.voltage: 13.6\nbattery.voltage.nominal: 12\ninput.voltage: 230.1\n"
       "output.voltage: 229\nups.load: 17\nups.realpower: 80\ninput.frequency: 50.0\n"
       "battery.type: PbAc\nups.model: Back-UPS\ndevice.model: BX\nups.mfr: APC\n"
       "ups.test.date: 12:30:00\n",
       std::nullopt,
       ChargeState::unknown,
       {{"Status", ""},
        {"Battery V", "13.6 / 12 V"},
        {"Input V", "230.1 V"},
        {"Output V", "229 V"},
        {"Load", "17%"},
        {"Power", "80 W"},
        {"Input Hz", "50.0"},
        {"Bat Type", "PbAc"},
        {"Model", "BX"},
        {"Manufacturer", "APC"},
        {"Device", "ups1"}}},
      {"battery.voltage:\nbattery.type: \xff\n",
       std::nullopt,
       ChargeState::unknown,
       {{"Status", ""}, {"Battery V", " V"}, {"Bat Type", "\uFFFD"}, {"Device", "ups1"}}},
      {"", std::nullopt, ChargeState::unknown, {{"Status", ""}, {"Device", "ups1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const PowerStatus s = parse_upsc_output("ups1", c.output);
    EXPECT_EQ(s.source, StatusSource::ups);
    EXPECT_EQ(s.device, "ups1");
    EXPECT_EQ(s.percent, c.percent);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.details, c.details);
  }
}

TEST(BatteryUps, RunsOfTheClient) {
  test::StandInUpsc upsc;
  // Room for a busy machine; the hanging client meets the short deadline.
  const UpsClient client{.program = upsc.program(), .timeout = std::chrono::seconds(10)};
  const UpsClient hasty{.program = upsc.program(), .timeout = std::chrono::milliseconds(500)};

  upsc.set_listing("battery.charge: 55\nups.status: OB\n");
  // The name reaches upsc as one argument, whatever it holds.
  PowerStatus s = read_nut_status("ups 1; echo x@host", client);
  EXPECT_EQ(s.percent, 55);
  EXPECT_EQ(s.device, "ups 1; echo x@host");
  // The log has a single call with a single bracketed argument, so the spaces and the semicolon
  // were not read by a shell.
  EXPECT_EQ(upsc.calls(), "[ups 1; echo x@host]\n");

  // The line that says what went wrong comes after the client's notices.
  upsc.set_mode("fail", "Init SSL without certificate database\n  \nError: Unknown UPS  \n\n");
  s = read_nut_status("nope", client);
  // The notice before it and the blank lines after it are passed over, and the spaces around it
  // are cut.
  EXPECT_EQ(s.error, "Error: Unknown UPS");
  EXPECT_EQ(s.source, StatusSource::none);
  // A failed run gives no source and no rows, but still says which UPS was asked for.
  EXPECT_EQ(s.device, "nope");
  EXPECT_TRUE(s.details.empty());

  upsc.set_mode("fail", " \n");
  // Error output of nothing but blanks gives no line to quote, so a fixed text stands in.
  EXPECT_EQ(read_nut_status("nope", client).error, "upsc failed");

  // A hanging client is killed at its deadline.
  upsc.set_mode("hang");
  // Taken from the steady clock, so a change of the system time cannot disturb the check. The
  // bound of 30 seconds is far above the 500 ms deadline, to allow for a slow machine while still
  // catching a wait without end.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_nut_status("ups1", hasty).error, "upsc: timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  // The client could not be started at all; the message is the system's own text for a missing
  // file after the "upsc: " prefix.
  EXPECT_EQ(read_nut_status("ups1", {.program = (upsc.dir() / "none").string()}).error,
            "upsc: No such file or directory");

  // upsc -l: the first name listed.
  upsc.set_mode("");
  upsc.set_list("  first  \nsecond\n");
  EXPECT_EQ(first_listed_ups(client), "first");
  upsc.set_list("");
  // An empty list and a failing client look the same to the caller: no name.
  EXPECT_EQ(first_listed_ups(client), std::nullopt);
  upsc.set_mode("fail");
  EXPECT_EQ(first_listed_ups(client), std::nullopt);
}

TEST(BatteryUps, PathTest) {
  test::StandInUpsc upsc;
  TempDir other;
  // Makes a bin directory that exists but holds no upsc.
  other.write("bin/readme", "");
  std::filesystem::create_symlink(other.path() / "gone", other.path() / "dangling");
  std::filesystem::create_directories(other.path() / "links");
  // The entry has the right name but its target is missing, so a check for the name alone would
  // wrongly accept it.
  std::filesystem::create_symlink(other.path() / "gone", other.path() / "links/upsc");
  const std::string with = upsc.dir().string();
  const std::string without = (other.path() / "bin").string();
  // Entries are tried in turn, and one without upsc, or an empty one between two colons, does not
  // end the search. A byte that is not UTF-8 spoils the whole value, even though its first entry
  // does hold upsc. Unset and empty both mean not found.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {with, true},
      {without + ":" + with, true},
      {without + "::" + with, true},
      {without, false},
      {(other.path() / "links").string(), false},  // a dangling link is no upsc
      {"", false},
      {std::nullopt, false},
      {with + ":\xff", false},  // not UTF-8
  };
  for (const auto& [path, found] : cases)
    EXPECT_EQ(upsc_available(path), found) << path.value_or("unset");
}

// Both sources are real enough to answer in every case, so what is checked is which of them gets
// chosen, and which error is given when neither can be.
TEST(BatterySource, SelectionByMode) {
  test::StandInUpsc upsc;
  upsc.set_listing("battery.charge: 70\nups.status: OL\n");
  PowerSupplyTree with_battery;
  with_battery.add("BAT0", battery({{"capacity", "50"}}));
  PowerSupplyTree without_battery;
  without_battery.add("AC", {{"type", "Mains"}});

  struct Case {
    const char* name;
    SourceMode mode;
    bool battery_present;
    std::optional<std::string> ups_name;
    // Sets the search path and the program together, so a missing upsc is missing to both the PATH
    // test and the run itself.
    bool upsc_on_path;
    StatusSource source;
    std::optional<std::string> error;
    // Expected from ups_chosen_without_upsc: true when the choice comes down to a named UPS and
    // upsc is not there. With a battery present, auto never gets that far, so it is false.
    bool warn;
  };
  // A mode that names a source does not fall back: battery with no battery is an error although a
  // UPS would answer, and ups ignores the battery. Auto takes the battery first, then needs a
  // name, then upsc, and its error tells which of the last two was lacking. An empty UPS name
  // counts as unset.
  const Case cases[] = {
      {"battery", SourceMode::battery, true, "u", true, StatusSource::battery, {}, false},
      {"battery missing", SourceMode::battery, false, "u", true, StatusSource::none,
       "no sysfs battery found", false},
      {"ups", SourceMode::ups, true, "u", true, StatusSource::ups, {}, false},
      {"ups unnamed", SourceMode::ups, true, std::nullopt, true, StatusSource::none,
       "ups_name not set", false},
      {"ups empty name", SourceMode::ups, true, "", true, StatusSource::none, "ups_name not set",
       false},
      {"ups without upsc", SourceMode::ups, true, "u", false, StatusSource::none,
       "upsc: No such file or directory", true},
      {"auto with a battery",
       SourceMode::automatic,
       true,
       "u",
       true,
       StatusSource::battery,
       {},
       false},
      {"auto to the ups", SourceMode::automatic, false, "u", true, StatusSource::ups, {}, false},
      {"auto unnamed", SourceMode::automatic, false, std::nullopt, true, StatusSource::none,
       "auto: no battery found, ups_name unset", false},
      {"auto without upsc", SourceMode::automatic, false, "u", false, StatusSource::none,
       "auto: no battery found, upsc not in PATH", true},
      {"auto with a battery, no upsc",
       SourceMode::automatic,
       true,
       "u",
       false,
       StatusSource::battery,
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatteryConfig config;
    config.source = c.mode;
    config.ups_name = c.ups_name;
    // The two "without upsc" errors come from different places: auto looks at path and reports
    // "not in PATH", while the ups mode runs the program and reports why it did not start.
    SourcePlaces places{
        .power_supply = (c.battery_present ? with_battery : without_battery).class_dir(),
        .path = c.upsc_on_path ? upsc.dir().string() : "/nonexistent",
        .upsc = {.program = c.upsc_on_path ? upsc.program() : "/nonexistent/upsc"}};
    const PowerStatus s = read_power_status(config, places);
    EXPECT_EQ(s.source, c.source);
    EXPECT_EQ(s.error, c.error);
    // A reading has rows exactly when it has a source. The error row seen in the popup is added
    // later, by popup_lines.
    EXPECT_EQ(s.details.empty(), c.source == StatusSource::none);
    EXPECT_EQ(ups_chosen_without_upsc(config, places), c.warn);
    // Either source leaves its rows out when asked to, and nothing else.
    const PowerStatus lean = read_power_status(config, places, DetailLines::left_out);
    EXPECT_EQ(lean.source, s.source);
    EXPECT_EQ(lean.percent, s.percent);
    EXPECT_EQ(lean.state, s.state);
    EXPECT_EQ(lean.error, s.error);
    EXPECT_TRUE(lean.details.empty());
  }
}

TEST(BatteryPopup, TitleRowsAndSize) {
  // The reason is in both the title and a row of its own, although the status itself carries no
  // detail rows.
  PowerStatus unset = error_status("ups_name not set");
  EXPECT_EQ(popup_title(unset), "No Data \u2014 ups_name not set");
  EXPECT_EQ(popup_lines(unset), (Details{{"Error", "ups_name not set"}}));
  // One row adds 28 to the height of 60 that a popup without rows has: 60 + 28 = 88. The nine rows
  // further down follow the same sum, 60 + 9 * 28 = 312.
  EXPECT_EQ(battery_popup_size(test_font(), unset).height, 88u);

  PowerStatus s;
  EXPECT_EQ(popup_title(s), "No Data");
  EXPECT_TRUE(popup_lines(s).empty());
  // With no rows the popup still has its least size, 280 by 60.
  EXPECT_EQ(battery_popup_size(test_font(), s), (BatteryPopupSize{280, 60}));
  s.source = StatusSource::battery;
  EXPECT_EQ(popup_title(s), "Battery");
  s.device = "BAT0";
  EXPECT_EQ(popup_title(s), "Battery (BAT0)");
  // The device is left from the battery step on purpose, to show the other form: a UPS name
  // follows a colon instead of standing in brackets. With the name cleared, neither the colon nor
  // a gap remains.
  s.source = StatusSource::ups;
  EXPECT_EQ(popup_title(s), "UPS: BAT0");
  s.device.clear();
  EXPECT_EQ(popup_title(s), "UPS");

  // Nine rows; the widest one sets the width.
  PowerStatus nine;
  nine.source = StatusSource::battery;
  nine.device = "BAT0";
  for (int i = 0; i < 8; ++i) nine.details.emplace_back("Status", "x");
  // Wide enough to push the popup past its width of 280. The expected width is that of the label,
  // two spaces and the value, measured at size 24, with 24 more added.
  const std::string long_value(40, 'W');
  nine.details.emplace_back("Manufacturer", long_value);
  const auto size = battery_popup_size(test_font(), nine);
  EXPECT_EQ(size.height, 312u);
  EXPECT_EQ(
      size.width,
      static_cast<std::uint32_t>(text_width(test_font(), "Manufacturer  " + long_value, 24)) + 24);
}

}  // namespace
}  // namespace quor::battery
