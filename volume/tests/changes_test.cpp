// quorVolume's changes, run as real processes: toggles never held back, a
// level held only by the level being set and replaced by a newer one, a
// stuck change holding nothing, background parts and running changes left
// alone; and which lines of the three monitors ask for a reading.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "tests/harness/temp_home.hpp"
#include "volume/changes.hpp"
#include "volume/events.hpp"
#include "volume/mixer.hpp"

namespace quor::volume {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct ChangeRig {
  quor::test::TempDir dir{"quor-volume-changes"};
  WatchSet watch;
  Changes changes{watch};

  std::string log_path() const { return (dir.path() / "log").string(); }
  std::string log() const { return read_file(dir.path() / "log").value_or(""); }
  // A change that notes `word` after `delay`.
  Command noting(std::string_view word, std::string_view delay = "0") const {
    return shell_command(fmt::format("sleep {}; echo {} >> '{}'", delay, word, log_path()));
  }
  // Waits on the watch set as the loop does, until `done` or 30 s, with the
  // clock `ahead` of the real one.
  template <typename Done>
  bool run_until(Done done, Clock::duration ahead = {}) {
    const auto give_up = Clock::now() + 30s;
    while (!done()) {
      if (Clock::now() > give_up) return false;
      pollfd fd{.fd = watch.fd(), .events = POLLIN, .revents = 0};
      ::poll(&fd, 1, 20);
      changes.poll(Clock::now() + ahead);
    }
    return true;
  }
};

// Levels asked while one is being set: only the last runs, after it.
TEST(VolumeChanges, ALevelWaitsForTheLevelBeingSetAndTheLastAskedWins) {
  ChangeRig rig;
  const auto now = Clock::now();
  for (const char* level : {"35", "40", "45", "50"})
    rig.changes.run(rig.noting(level, "0.3"), ChangeKind::level, now);
  EXPECT_TRUE(rig.changes.busy(Clock::now()));
  EXPECT_TRUE(rig.run_until([&] { return !rig.changes.busy(Clock::now()); }));
  EXPECT_EQ(rig.log(), "35\n50\n");
}

// A toggle runs at once beside a slow level; a level after a stuck one runs
// too, and a stuck change no longer holds readings.
TEST(VolumeChanges, TogglesAndStuckChangesHoldNothingBack) {
  ChangeRig rig;
  const auto now = Clock::now();
  rig.changes.run(rig.noting("slow", "30"), ChangeKind::level, now);
  rig.changes.run(rig.noting("mute"), ChangeKind::each, now);
  rig.changes.run(rig.noting("mute"), ChangeKind::each, now);
  rig.changes.run(rig.noting("45"), ChangeKind::level, now);
  EXPECT_TRUE(rig.run_until([&] { return rig.log() == "mute\nmute\n"; })) << rig.log();
  EXPECT_TRUE(rig.changes.busy(Clock::now()));
  EXPECT_EQ(rig.changes.next_due(now), now + kChangeStuck);

  // Stuck: the level that waited runs, and once it has ended nothing holds
  // the readings.
  EXPECT_TRUE(rig.run_until([&] { return rig.log() == "mute\nmute\n45\n"; }, kChangeStuck))
      << rig.log();
  EXPECT_TRUE(
      rig.run_until([&] { return !rig.changes.busy(Clock::now() + kChangeStuck); }, kChangeStuck));
  EXPECT_EQ(rig.changes.next_due(Clock::now() + kChangeStuck), due::kNever);
}

// The change is its shell: what it puts in the background holds nothing
// and runs to its end, and so does a change still running when the
// changes are dropped.
TEST(VolumeChanges, BackgroundPartsAndRunningChangesAreLeftAlone) {
  quor::test::TempDir dir{"quor-volume-left"};
  const std::string log = (dir.path() / "log").string();
  {
    WatchSet watch;
    Changes changes{watch};
    const auto now = Clock::now();
    changes.run(shell_command("(sleep 0.3; echo background >> '" + log + "') &"), ChangeKind::each,
                now);
    changes.run(shell_command("sleep 0.3; echo running >> '" + log + "'"), ChangeKind::level, now);
    const auto give_up = Clock::now() + 30s;
    // The first ends at once; the second still runs.
    while (Clock::now() < give_up) {
      changes.poll(Clock::now());
      if (changes.next_due(Clock::now()) != due::kNever) break;
    }
  }
  const auto give_up = Clock::now() + 30s;
  std::string text;
  while (Clock::now() < give_up) {
    text = read_file(log).value_or("");
    if (text.size() == std::string("background\nrunning\n").size()) break;
    ::poll(nullptr, 0, 20);
  }
  EXPECT_NE(text.find("background\n"), std::string::npos) << text;
  EXPECT_NE(text.find("running\n"), std::string::npos) << text;
}

// A built-in command runs without a shell: its words reach the program as
// they are.
TEST(VolumeChanges, BuiltInCommandsRunWithoutAShell) {
  ChangeRig rig;
  const Command direct{
      .line = "unused",
      .argv = {"sh", "-c", "echo \"$1\" >> \"$2\"", "sh", "a $b; 'c'", rig.log_path()}};
  rig.changes.run(direct, ChangeKind::each, Clock::now());
  EXPECT_TRUE(rig.run_until([&] { return !rig.log().empty(); }));
  EXPECT_EQ(rig.log(), "a $b; 'c'\n");
}

TEST(VolumeEvents, WhichMixersHaveAStream) {
  const auto wpctl = backend_commands("wpctl", {}, {}, 5, 100);
  const auto pactl = backend_commands("pactl", {}, {}, 5, 100);
  const auto amixer = backend_commands("amixer", "Front Mic", {}, 5, 100);
  EXPECT_EQ(event_source(wpctl, false),
            (EventSource{{"pw-mon", "-N"}, EventDialect::pipewire, false}));
  EXPECT_EQ(event_source(pactl, true),
            (EventSource{{"pactl", "subscribe"}, EventDialect::pactl, true}));
  EXPECT_EQ(event_source(amixer, false),
            (EventSource{{"stdbuf", "-oL", "amixer", "events"}, EventDialect::alsa, false}));

  // A query of the user's own may read anything: no stream, so the
  // interval. The microphone's counts only with its button.
  auto own = pactl;
  own->get_volume = {shell_command("my-query")};
  EXPECT_FALSE(event_source(own, false));
  own = pactl;
  own->get_mic = {shell_command("my-mic")};
  EXPECT_FALSE(event_source(own, true));
  EXPECT_TRUE(event_source(own, false));
  EXPECT_FALSE(event_source(Mixer{.volume_up = shell_command("up"), .name = "config"}, false));
  EXPECT_FALSE(event_source(std::nullopt, false));
}

TEST(VolumeEvents, LinesThatAskForAReading) {
  struct Case {
    const char* what;
    EventDialect dialect;
    bool mic;
    std::vector<std::string_view> pieces;
    bool read;
  };
  const std::string_view kClient =
      "added:\n\tid: 41\n\tpermissions: rwxm\n\ttype: PipeWire:Interface:Client (version 3)\n"
      " \tproperties:\n \t\tapplication.name = \"wpctl\"\n";
  const std::string_view kNodeChanged =
      "changed:\n\tid: 30\n\tpermissions: rwxm\n\ttype: PipeWire:Interface:Node (version 3)\n"
      " \t  id:2 (Spa:Enum:ParamId:Props)\n";
  const Case cases[] = {
      {"a sink", EventDialect::pactl, false, {"Event 'change' on sink #0\n"}, true},
      {"the server", EventDialect::pactl, false, {"Event 'change' on server #4294967295\n"}, true},
      {"a new sink", EventDialect::pactl, false, {"Event 'new' on sink #3\n"}, true},
      {"clients",
       EventDialect::pactl,
       false,
       {"Event 'new' on client #12\nEvent 'change' on client #12\nEvent 'remove' on client #12\n"},
       false},
      {"a stream", EventDialect::pactl, false, {"Event 'change' on sink-input #7\n"}, false},
      {"a source, no mic", EventDialect::pactl, false, {"Event 'change' on source #1\n"}, false},
      {"a source, mic", EventDialect::pactl, true, {"Event 'change' on source #1\n"}, true},
      {"split", EventDialect::pactl, false, {"Event 'cha", "nge' on si", "nk #0\n"}, true},
      {"no end of line yet", EventDialect::pactl, false, {"Event 'change' on sink #0"}, false},
      {"our own query", EventDialect::pipewire, false, {kClient}, false},
      {"a node changed", EventDialect::pipewire, false, {kClient, kNodeChanged}, true},
      {"a card's route",
       EventDialect::pipewire,
       false,
       {"changed:\n\tid: 40\n\ttype: PipeWire:Interface:Device (version 3)\n"},
       true},
      {"a new default",
       EventDialect::pipewire,
       false,
       {"changed:\n\tid: 35\n\ttype: PipeWire:Interface:Metadata (version 3)\n"},
       true},
      {"a type outside a block",
       EventDialect::pipewire,
       false,
       {"\ttype: PipeWire:Interface:Node (version 3)\n"},
       false},
      {"a volume",
       EventDialect::alsa,
       false,
       {"Poll ok: 1\nevent value: numid=3,iface=MIXER,name='Master Playback Volume'\n"},
       true},
      {"the start",
       EventDialect::alsa,
       false,
       {"event add: numid=4,iface=MIXER,name='Master Playback Switch'\nReady to listen...\n"},
       true},
      {"nothing", EventDialect::alsa, false, {"Ready to listen...\nPoll ok: 1\n"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EventLines lines(c.dialect, c.mic);
    bool read = false;
    for (const auto piece : c.pieces) read |= lines.feed(piece);
    EXPECT_EQ(read, c.read);
  }
  // A runaway line is dropped whole; the next line counts again.
  EventLines lines(EventDialect::pactl, false);
  EXPECT_FALSE(lines.feed(std::string(1 << 20, 'x')));
  EXPECT_FALSE(lines.feed("Event 'change' on sink #0\n"));
  EXPECT_TRUE(lines.feed("Event 'change' on sink #0\n"));
}

}  // namespace
}  // namespace quor::volume
