// Any bytes as a settings file, through a table with every kind of key, and
// the template written from the result loads again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/settings.hpp"

namespace {

struct FuzzConfig : quor::DockConfig {
  std::optional<std::string> label;
  std::optional<double> latitude;
  std::uint64_t interval = 30;
};

const quor::settings::Table<FuzzConfig>& fuzz_table() {
  using namespace quor::settings;
  using C = FuzzConfig;
  // Built once, on the first input, and reused for the later ones, so a run spends its time in the
  // parser.
  static const Table<C> table = [] {
    Table<C> t;
    t.program = "quorFuzz";
    t.keys = {size_key<C>({"# size"}),
              font_key<C>({}),
              theme_key<C>({}),
              main_color_key<C>({}),
              dim_color_key<C>({}),
              path_key<C>("label", &C::label, "# label =", {}),
              float_key<C>("latitude", &C::latitude, -90, 90, "# latitude =", {}),
              unsigned_key<C>("interval", &C::interval, 1, 1000000, 30, {}),
              click_key<C>(1, {}),
              click_key<C>(2, {}),
              click_key<C>(3, {}),
              bool_key<C>("background", &C::background, "# background = false", {}),
              bool_key<C>("quiet", &C::quiet, "# quiet = false", {})};
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input has no terminating zero, so its length travels in the view; an empty input becomes
  // an empty text.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = fuzz_table();
  const FuzzConfig config = quor::settings::parse(table, text);
  const std::string written = quor::settings::render(table, config);
  const FuzzConfig again = quor::settings::parse(table, written);
  // The trap makes the fuzzer report the input as a crash. Size, label, latitude and the left
  // click are compared; the other keys are only run through. Latitude is compared exactly, so
  // render() must write enough digits to give the same double back, and a NaN, unequal to itself,
  // would trap as well.
  if (again.size != config.size || again.label != config.label ||
      again.latitude != config.latitude || again.clicks.left_click != config.clicks.left_click)
    __builtin_trap();
  return 0;
}
