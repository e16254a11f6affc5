#pragma once
// The real mixers, each started privately for one test in the test's home:
// PipeWire with WirePlumber on a D-Bus bus of its own (WirePlumber exits
// without one), with a null sink and a virtual source from a
// pipewire.conf.d file; or PulseAudio with a null sink on a socket in the
// home, which pactl reaches through PULSE_SERVER and amixer through the
// ALSA pulse plugin named in the home's .asoundrc. The mixer programs the
// tests read back with run in the same environment.
//
// Stand-ins (a directory put first on PATH) only for what the real ones
// cannot show: a hanging query, a missing program, an argument log.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::volume::test {

using namespace quor::test;

class MixerServer {
 public:
  enum class Kind { pipewire, pulseaudio };

  MixerServer(Kind kind, Home& home) : kind_(kind), home_(home) {
    if (kind == Kind::pipewire) {
      home.write(".config/pipewire/pipewire.conf.d/quor-null.conf", R"(context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink
             node.name = quor-sink
             media.class = Audio/Sink
             audio.position = [ FL FR ] } }
  { factory = adapter
    args = { factory.name = support.null-audio-sink
             node.name = quor-mic
             media.class = Audio/Source/Virtual
             audio.position = [ FL FR ] } }
]
)");
      env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (home.path() / "bus").string();
      start("/usr/bin/dbus-daemon",
            {"--session", "--nofork", "--address=" + env_["DBUS_SESSION_BUS_ADDRESS"]});
      wait_for_path(home.path() / "bus");
      start("/usr/bin/pipewire", {});
      wait_for_path(home.runtime_dir() / "pipewire-0");
      start("/usr/bin/wireplumber", {});
      ready({"/usr/bin/wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"});
      ready({"/usr/bin/wpctl", "get-volume", "@DEFAULT_AUDIO_SOURCE@"});
    } else {
      const auto socket = home.path() / "pulse.sock";
      env_["PULSE_SERVER"] = "unix:" + socket.string();
      home.write(".asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
      start("/usr/bin/pulseaudio",
            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disable-shm=yes", "-L", "module-null-sink sink_name=quortest", "-L",
             "module-native-protocol-unix auth-anonymous=1 socket=" + socket.string()});
      ready({"/usr/bin/pactl", "get-sink-volume", "@DEFAULT_SINK@"});
    }
  }
  MixerServer(const MixerServer&) = delete;
  MixerServer& operator=(const MixerServer&) = delete;

  // What a program needs beside the home to reach the server.
  const std::map<std::string, std::string>& env() const { return env_; }

  // Runs a mixer program (a path or a name in /usr/bin) in the server's
  // environment; its output, or nothing when it failed.
  std::optional<std::string> run(std::vector<std::string> argv) const {
    std::string binary = argv.front();
    if (binary.find('/') == std::string::npos) binary = "/usr/bin/" + binary;
    argv.erase(argv.begin());
    auto r = quor::test::run(binary, {.args = argv, .env = env_, .home = &home_});
    if (r.status != ExitStatus{.code = 0, .signal = 0}) return std::nullopt;
    return r.out;
  }

  // The sink's level and mute state, as the server's own program says them.
  std::string sink() const {
    if (kind_ == Kind::pipewire)
      return run({"wpctl", "get-volume", "@DEFAULT_AUDIO_SINK@"}).value_or("");
    return run({"pactl", "get-sink-volume", "@DEFAULT_SINK@"}).value_or("") +
           run({"pactl", "get-sink-mute", "@DEFAULT_SINK@"}).value_or("");
  }

 private:
  void start(const std::string& binary, std::vector<std::string> args) {
    programs_.emplace_back(std::make_unique<Program>(
        binary, ProgramOptions{.args = std::move(args), .env = env_, .home = &home_}));
  }
  void wait_for_path(const std::filesystem::path& path) {
    if (!wait_until([&] { return std::filesystem::exists(path); }, 20s))
      throw std::runtime_error("no " + path.string() + ": " + logs());
  }
  void ready(std::vector<std::string> argv) {
    if (!wait_until([&] { return run(argv).has_value(); }, 30s, 100ms))
      throw std::runtime_error("the mixer does not answer " + argv.front() + ": " + logs());
  }
  std::string logs() const {
    std::string all;
    for (const auto& p : programs_) all += p->binary().string() + ":\n" + p->stderr_text() + "\n";
    return all;
  }

  Kind kind_;
  Home& home_;
  std::map<std::string, std::string> env_;
  std::vector<std::unique_ptr<Program>> programs_;
};

// Stand-in programs put first on PATH.
class StandIns {
 public:
  // A program that fails as one that is not installed would (status 127).
  void missing(const std::string& name) { script(name, "exit 127\n"); }
  // A program that does not answer within the query time-out. Bounded, so
  // that one still running when its dockapp is stopped (a query is a
  // process group of its own) ends by itself soon after the test.
  void hanging(const std::string& name) { script(name, "exec sleep 15\n"); }
  // A program that notes its arguments, each in brackets, one line per run,
  // in `name`.log.
  void logging(const std::string& name, const std::string& then = "") {
    const std::string log = "\"$(dirname \"$0\")/" + name + ".log\"";
    script(name, "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> " + log + "\necho >> " + log +
                     "\n" + then);
  }
  std::string log(const std::string& name) const { return dir_.read(name + ".log"); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  void script(const std::string& name, const std::string& body) {
    dir_.write(name, "#!/bin/sh\n" + body, std::filesystem::perms::owner_all);
  }
  TempDir dir_{"quor-volume-bin"};
};

}  // namespace quor::volume::test
