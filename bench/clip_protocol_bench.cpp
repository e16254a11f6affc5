// The largest message of the clipboard protocol in practice: a `list` reply
// of 1000 items with 80-character previews, written by the daemon and read by
// both clients (the one-shot reply reader and the event-stream reader).
#include <string>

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
