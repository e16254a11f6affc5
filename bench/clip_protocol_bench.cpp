// The largest message of the clipboard protocol in practice: a `list` reply
// of 1000 items with 80-character previews, written by the daemon and read by
// both clients (the one-shot reply reader and the event-stream reader).
//
// The figure to hold: reading the reply takes at most twice as long as
// writing it (BM_ListReplyReadAgainstWrite, read_over_write <= 2).
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "clip/src/protocol/protocol.hpp"

namespace {

quor::clip::Response list_reply() {
  quor::clip::Response r;
  r.ok = true;
  r.items.emplace();
  for (int i = 0; i < 1000; ++i) {
    std::string preview = fmt::format("item {:04} \"quoted\" text with a tab\t and \u00e9 ", i);
    preview.resize(80, 'x');
    r.items->push_back({fmt::format("{:08x}", 0x9e3779b9u * static_cast<unsigned>(i)),
                        std::move(preview), 1000u + static_cast<unsigned>(i),
                        1700000000u + static_cast<unsigned>(i)});
  }
  return r;
}

void BM_SerializeListReply(benchmark::State& state) {
  const auto reply = list_reply();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto line = quor::clip::serialize_response(reply);
    bytes += line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeListReply);

void BM_ParseListReply(benchmark::State& state) {
  const auto line = quor::clip::serialize_response(list_reply());
  for (auto _ : state) {
    auto r = quor::clip::parse_response(line);
    if (!r || r->items->size() != 1000) state.SkipWithError("bad parse");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseListReply);

// Writing and reading the same reply in turns, so that both meet the same
// load on the machine; the parsed reply is freed outside the timing. The
// counters are the medians of each and their ratio.
void BM_ListReplyReadAgainstWrite(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const auto reply = list_reply();
  const auto line = quor::clip::serialize_response(reply);
  std::vector<double> writes;
  std::vector<double> reads;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto written = quor::clip::serialize_response(reply);
    const auto between = Clock::now();
    auto read = quor::clip::parse_response(line);
    const auto end = Clock::now();
    if (!read || written.size() != line.size()) state.SkipWithError("bad round");
    benchmark::DoNotOptimize(written.data());
    benchmark::DoNotOptimize(read);
    writes.push_back(std::chrono::duration<double, std::micro>(between - start).count());
    reads.push_back(std::chrono::duration<double, std::micro>(end - between).count());
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  if (writes.empty()) return;
  const double write_us = median(writes);
  const double read_us = median(reads);
  state.counters["write_us"] = write_us;
  state.counters["read_us"] = read_us;
  state.counters["read_over_write"] = read_us / write_us;
}
BENCHMARK(BM_ListReplyReadAgainstWrite)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ParseListReplyFromEventStream(benchmark::State& state) {
  const auto line = quor::clip::serialize_response(list_reply());
  for (auto _ : state) {
    auto r = quor::clip::parse_server_line(line);
    if (!r) state.SkipWithError("bad parse");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_ParseListReplyFromEventStream);

// The stream's everyday line: an event, which the reader must tell from a
// reply before it decodes it.
void BM_ParseEventFromEventStream(benchmark::State& state) {
  const auto line = quor::clip::serialize_event(
      quor::clip::event::Copy{"regular", "0badcafe", "item 0001 \"quoted\" text", 4096});
  for (auto _ : state) {
    auto r = quor::clip::parse_server_line(line);
    if (!r) state.SkipWithError("bad parse");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseEventFromEventStream);

void BM_ParseRequest(benchmark::State& state) {
  const std::string line = R"({"op":"paste","context":"regular","id":"0badcafe"})";
  for (auto _ : state) {
    auto r = quor::clip::parse_request(line);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseRequest);

}  // namespace
