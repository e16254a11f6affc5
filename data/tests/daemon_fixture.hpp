/*
 * Builds the surroundings of one test from scratch: SetUp makes the private home and registers the
 * recorded answers, then run starts the program and collects its result, or launch prepares a
 * start the test controls itself. All three service addresses point at one server, so the request
 * path alone decides which answer is given. Tests change the outcome by serving another reply,
 * writing the config or filling extra_env, and must do so before the start, because env is put
 * together anew for each launch.
 */
#pragma once
// What the end-to-end tests of quorData share: a private HOME, a loopback
// server answering like the real services, and quorData started against it.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/tests/fixture.hpp"
#include "data/tests/loopback_http.hpp"
#include "data/tests/program.hpp"
#include "data/tests/temp_dir.hpp"

namespace quor::data {

inline constexpr const char* kOneDayPath = "/api/rstt/oneday";
inline constexpr const char* kPhasesPath = "/api/moon/phases/date";
inline constexpr const char* kForecastPath = "/v1/forecast";
inline constexpr const char* kGeolocationPath = "/";

class QuorDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home());
    server.serve(kOneDayPath, {.body = fixture("usno_oneday.json")});
    server.serve(kPhasesPath, {.body = fixture("usno_phases.json")});
    server.serve(kForecastPath, {.body = fixture("open_meteo.json")});
    server.serve(kGeolocationPath, {.body = fixture("geolocation.json")});
  }

  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path config_file() const { return home() / ".config/quorData/config"; }
  std::filesystem::path data_file() const { return home() / ".local/share/quorData/data.json"; }
  std::filesystem::path pid_file() const { return home() / ".local/share/quorData/quorData.pid"; }

  void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  void write_config(const std::string& text) { write_file(config_file(), text); }

  std::map<std::string, std::string> env() const {
    std::map<std::string, std::string> e = {
        {"HOME", home().string()},
        {"TZ", "UTC"},
        {"QUORDATA_USNO_URL", server.base()},
        {"QUORDATA_OPEN_METEO_URL", server.base()},
        {"QUORDATA_GEOLOCATION_URL", server.base()},
    };
    // A variable the caller has not set stays absent instead of becoming empty. PATH is passed on
    // because the program looks up curl there.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) e[name] = value;
    // Comes last so that a test can replace a value set above, such as TZ or a service address.
    for (const auto& [k, v] : extra_env) e[k] = v;
    return e;
  }

  // The temporary directory is also the working directory, which relative data file names in the
  // tests count on.
  Launch launch(std::vector<std::string> args, std::optional<std::string> input = {}) const {
    return Launch{std::move(args), env(), std::move(input), false, dir.path()};
  }

  Finished run(std::vector<std::string> args, std::optional<std::string> input = {}) {
    return run_to_end(quordata_exe(), launch(std::move(args), std::move(input)), dir.path());
  }

  std::vector<std::string> requested_paths() const {
    std::vector<std::string> out;
    // Without a query find returns npos and substr keeps the whole target;
    // "/v1/forecast?latitude=48.5" becomes "/v1/forecast".
    for (const auto& target : server.requests()) out.push_back(target.substr(0, target.find('?')));
    return out;
  }

  TempDir dir;
  LoopbackHttp server;
  std::map<std::string, std::string> extra_env;
};

}  // namespace quor::data
