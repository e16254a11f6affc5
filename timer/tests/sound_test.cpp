// The sound module without X: the player's command line per player, the
// player found on PATH, the file per level, and the player child: repeats,
// a stop in the middle of them, and nothing left behind.
#include "timer/sound.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>

#include "tests/harness/temp_home.hpp"
#include "tests/harness/wait.hpp"

namespace quor::timer {
namespace {

using Argv = std::vector<std::string>;
namespace fs = std::filesystem;
constexpr auto kExec = fs::perms::owner_all;

// The cases cover three shapes. A known player gets its own flags and loses the words written
// after its name; an unknown one keeps its words, split at runs of spaces, with the path last. A
// command with {} goes to sh -c instead, even for mpv, and then the count adds no loop flag. A
// relative path that starts with a dash gets "./" in front, so no player can take it for an
// option.
TEST(TimerSound, PlayerCommandLines) {
  struct Case {
    std::string_view player;
    std::string_view path;
    std::uint64_t loops;
    Argv argv;
  };
  const Case cases[] = {
      {"mpv", "/s/a.ogg", 1, {"mpv", "--no-audio-display", "--really-quiet", "/s/a.ogg"}},
      {"mpv --extra",
       "/s/a.ogg",
       3,
       {"mpv", "--no-audio-display", "--really-quiet", "--loop=3", "/s/a.ogg"}},
      {"/usr/bin/ffplay",
       "/s/a.ogg",
       3,
       {"/usr/bin/ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "-loop", "3", "/s/a.ogg"}},
      {"ffplay",
       "/s/a.ogg",
       1,
       {"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "/s/a.ogg"}},
      {"paplay --volume=1", "/s/a.wav", 3, {"paplay", "/s/a.wav"}},
      {"myplayer -q  -x", "/s/a.ogg", 3, {"myplayer", "-q", "-x", "/s/a.ogg"}},
      {"myplayer", "-rf.ogg", 1, {"myplayer", "./-rf.ogg"}},
      {"myplayer -x {}", "/tmp/it's.ogg", 3, {"sh", "-c", "myplayer -x '/tmp/it'\\''s.ogg'"}},
      // Quotes written round the placeholder go: the path is quoted once.
      {"p \"{}\" '{}' {}",
       "/a $(b).ogg",
       1,
       {"sh", "-c", "p '/a $(b).ogg' '/a $(b).ogg' '/a $(b).ogg'"}},
      {"mpv {}", "-x.ogg", 3, {"sh", "-c", "mpv './-x.ogg'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.player);
    EXPECT_EQ(build_player_command(c.player, c.path, c.loops), c.argv);
  }
  EXPECT_EQ(player_program_name("/usr/bin/mpv -q"), "mpv");
  EXPECT_EQ(player_program_name("myplayer"), "myplayer");
}

TEST(TimerSound, DetectsAnExecutablePlayer) {
  test::TempDir a("quor-timer-path"), b("quor-timer-path");
  a.write("mpv", "", fs::perms::owner_read);  // not executable
  fs::create_directory(a.path() / "ffplay");  // not a file
  b.write("paplay", "#!/bin/sh\n", kExec);
  b.write("aplay", "#!/bin/sh\n", kExec);
  // Both players in the second directory are executable, so this also fixes the preference of
  // paplay over aplay.
  EXPECT_EQ(detect_player(a.path().string() + ":" + b.path().string()), "paplay");
  EXPECT_EQ(detect_player(a.path().string()), std::nullopt);
  EXPECT_EQ(detect_player(std::nullopt), std::nullopt);
  b.write("mpv", "#!/bin/sh\n", kExec);
  // The unreadable-as-program mpv in the first directory does not end the search for that name,
  // and neither does the empty entry between the two colons. The new mpv now wins over paplay
  // beside it.
  EXPECT_EQ(detect_player(a.path().string() + "::" + b.path().string()), "mpv");
}

TEST(TimerSound, FilePerLevel) {
  test::TempDir dir("quor-timer-sounds");
  // Answers the bare file name so that the expectations don't depend on the temporary directory;
  // "-" stands for no file.
  const auto found = [&](const TimerConfig& config, Importance level) {
    auto path = find_sound_file(config, level, dir.path());
    return path ? fs::path(*path).filename().string() : std::string("-");
  };
  TimerConfig none;
  EXPECT_EQ(found(none, Importance::Normal), "-");
  EXPECT_EQ(find_sound_file(none, Importance::Normal, std::nullopt), std::nullopt);
  // Only default.wav: every level sounds.
  dir.write("sounds/default.wav", "");
  for (auto level : {Importance::Low, Importance::Normal, Importance::Critical})
    EXPECT_EQ(found(none, level), "default.wav");
  dir.write("sounds/high.mp3", "");
  dir.write("sounds/low.wav", "");
  fs::create_directory(dir.path() / "sounds" / "default.ogg");  // a directory is no file
  EXPECT_EQ(found(none, Importance::Critical), "high.mp3");
  EXPECT_EQ(found(none, Importance::Low), "low.wav");
  // There is no file for Normal itself, so it falls back, and the directory named default.ogg must
  // not hide default.wav.
  EXPECT_EQ(found(none, Importance::Normal), "default.wav");
  // A configured file is answered as it is; default_audio only for Normal.
  TimerConfig set;
  set.default_audio = "/nowhere/d.ogg";
  set.critical_audio = "";
  EXPECT_EQ(find_sound_file(set, Importance::Normal, dir.path()), "/nowhere/d.ogg");
  EXPECT_EQ(find_sound_file(set, Importance::Critical, dir.path()), "");
  EXPECT_EQ(found(set, Importance::Low), "low.wav");
}

// A player that notes each start (its arguments) and its pid beside itself,
// then sleeps for as long as its `mode` file says.
class StandInPlayer {
 public:
  // The script ends in exec, so the pid it noted becomes the sleeper's own, and a test can follow
  // that one process. The log line is written before the pid, so once a pid can be read the
  // arguments can too. The sleep length is read at each start: call set_seconds before play_sound.
  StandInPlayer() {
    dir_.write("myplayer",
               "#!/bin/sh\nhere=$(dirname \"$0\")\necho \"$*\" >> \"$here/log\"\n"
               "echo $$ >> \"$here/pids\"\nexec sleep \"$(cat \"$here/seconds\")\"\n",
               kExec);
    // The same script under a second name, because the flags depend on the program's name. Both
    // copies write to the same log and pids files.
    fs::copy_file(dir_.path() / "myplayer", dir_.path() / "mpv");
    dir_.write("sound.ogg", "");
    set_seconds("0");
  }
  std::string command() const { return (dir_.path() / "myplayer").string(); }
  std::string sound() const { return (dir_.path() / "sound.ogg").string(); }
  void set_seconds(std::string_view s) { dir_.write("seconds", s); }
  std::string log() const { return dir_.read("log"); }
  // Before the first start there is no pids file; the stream then fails at once and the list is
  // empty.
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    std::ifstream in(dir_.path() / "pids");
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
  const fs::path& dir() const { return dir_.path(); }

 private:
  test::TempDir dir_{"quor-timer-player"};
};

// True once the process is gone or only a zombie nobody of ours waits for.
bool dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name in parentheses may itself hold spaces or parentheses, so the search runs from the
  // end. In "123 (sleep) Z 1" the last parenthesis is at 10 and the state letter at 12.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

// With WNOHANG a child still running makes waitid return 0, so only ECHILD means that neither a
// running child nor a zombie is left. WNOWAIT keeps the check from reaping what it looks for.
// Grandchildren don't count here; dead() covers those by pid.
bool no_child_left() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

TEST(TimerSound, RepeatsUntilTheCountIsDone) {
  StandInPlayer p;
  const Logger log{"quorTimer"};
  auto sound = play_sound(p.command(), p.sound(), 3, log);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->repeats_left, 2u);
  // The next run starts from poll_sound, so the wait has to keep calling it. The count goes 2, 1,
  // 0 and reaches 0 while the last run may still be playing, hence both conditions.
  ASSERT_TRUE(test::wait_until([&] {
    poll_sound(*sound);
    return sound->repeats_left == 0 && !sound_playing(*sound);
  }));
  EXPECT_EQ(p.log(), p.sound() + "\n" + p.sound() + "\n" + p.sound() + "\n");
  EXPECT_TRUE(no_child_left());
  // mpv repeats by itself: one start with the count.
  auto looped = play_sound((p.dir() / "mpv").string(), p.sound(), 3, log);
  ASSERT_TRUE(looped);
  EXPECT_EQ(looped->repeats_left, 0u);
  ASSERT_TRUE(test::wait_until([&] { return !sound_playing(*looped); }));
  // The log still holds the three earlier lines, so just its end is compared.
  EXPECT_TRUE(p.log().ends_with("--no-audio-display --really-quiet --loop=3 " + p.sound() + "\n"));
}

TEST(TimerSound, StopDuringARepeatLeavesNothing) {
  StandInPlayer p;
  // Far longer than the test should take, so the player is still asleep when it is stopped.
  p.set_seconds("30");
  const Logger log{"quorTimer"};
  auto sound = play_sound(p.command(), p.sound(), 3, log);
  ASSERT_TRUE(sound);
  EXPECT_TRUE(sound_playing(*sound));
  // Without this wait the stop could come before the script has noted its pid, and pids()[0] below
  // would read past an empty list.
  ASSERT_TRUE(test::wait_until([&] { return p.pids().size() == 1; }));
  stop_sound(*sound);
  EXPECT_EQ(sound->repeats_left, 0u);
  EXPECT_FALSE(sound_playing(*sound));
  // A poll after the stop must not start one of the two repeats that were pending.
  poll_sound(*sound);
  EXPECT_EQ(p.pids().size(), 1u);
  // Checked without waiting: the player has to be gone by the time stop_sound returns.
  EXPECT_TRUE(dead(p.pids()[0]));
  EXPECT_TRUE(no_child_left());
}

TEST(TimerSound, ATemplatesShellAndPlayerGoTogether) {
  StandInPlayer p;
  p.set_seconds("30");
  const Logger log{"quorTimer"};
  // Not the shell's last command, so the shell forks the player.
  auto sound = play_sound(p.command() + " {}; true", p.sound(), 1, log);
  ASSERT_TRUE(sound);
  ASSERT_TRUE(test::wait_until([&] { return p.pids().size() == 1; }));
  const pid_t player = p.pids()[0];
  // The direct child is the shell, so ending that process alone would leave the player asleep.
  EXPECT_NE(player, sound->child.pid());
  sound.reset();  // dropped while playing, as on every way out
  // The player is a grandchild that this process can't reap, so its end is waited for, while the
  // shell must already be reaped.
  EXPECT_TRUE(test::wait_until([&] { return dead(player); }));
  EXPECT_TRUE(no_child_left());
}

TEST(TimerSound, FailuresAreReportedAndSilent) {
  StandInPlayer p;
  const Logger log{"quorTimer"};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(play_sound(p.command(), "/nowhere/x.ogg", 1, log));
  EXPECT_FALSE(play_sound(p.command(), p.dir().string(), 1, log));  // a directory
  // A program that can't be started is reported by play_sound itself, with the whole command as
  // configured, arguments included.
  EXPECT_FALSE(play_sound("no-such-player-here -q", p.sound(), 1, log));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorTimer: audio file not found: /nowhere/x.ogg\n"
            "quorTimer: audio file not found: " +
                p.dir().string() +
                "\n"
                "quorTimer: failed to spawn player 'no-such-player-here -q': No such file or "
                "directory\n");
  // The failed start must not leave a zombie behind either.
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace quor::timer
