// quorMail's costs: one count of a Maildir++ tree of 20 folders of 500 new
// messages each (the walk every interval; entry types come from the
// listing), and the tile drawn after a count changed at 96 and 1024 px.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_font.hpp"
#include "mail/face.hpp"
#include "mail/maildirs.hpp"

namespace {

using namespace quor;
using namespace quor::mail;
namespace fs = std::filesystem;

// The tree, made once per process under the temporary directory and
// removed at exit.
struct Tree {
  fs::path dir;
  Tree() {
    const char* tmp = std::getenv("TMPDIR");
    dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("quor-mail-bench." + std::to_string(::getpid()));
    for (int f = 0; f < 20; ++f) {
      const fs::path folder = dir / ("." + std::to_string(f));
      for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(folder / sub);
      for (int m = 0; m < 500; ++m) std::ofstream(folder / "new" / std::to_string(m)) << "x";
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const fs::path& bench_tree() {
  static const Tree tree;
  return tree.dir;
}

void BM_CountUnread(benchmark::State& state) {
  const fs::path& root = bench_tree();
  for (auto _ : state) {
    const auto n = count_unread(root);
    if (n != 10000) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_CountUnread)->Unit(benchmark::kMillisecond);

void BM_MailTile(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  PixelBuffer tile(size, size, true);
  MailConfig config;
  config.dirs = {{"/a", "Inbox"}, {"/b", "Work"}, {"/c", "Lists"}};
  const UnreadCounts counts{{12, 0, 345}, 357};
  for (auto _ : state) {
    draw_mail_tile(tile, bench::bench_font(), config, counts);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MailTile)->Arg(96)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
