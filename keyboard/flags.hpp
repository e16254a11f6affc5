#pragma once
// The flags quorKeyboardLayout shows: a "<code>.png" from the user's or the
// system's flag directory, fitted into the flag box with Lanczos3, else one
// of the 31 flags painted here, else none (the face shows the label). The
// painters are pure functions of their size and colours; every painted
// pixel is opaque.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/image.hpp"
#include "runtime/paths.hpp"

namespace quor::keyboard {

// 8-bit RGBA (channels 4), straight alpha.
using FlagImage = Image;

FlagImage paint_horizontal_bands(std::uint32_t w, std::uint32_t h, std::span<const Rgb> colours);
FlagImage paint_vertical_bands(std::uint32_t w, std::uint32_t h, std::span<const Rgb, 3> colours);
FlagImage paint_nordic_cross(std::uint32_t w, std::uint32_t h, Rgb background, Rgb cross,
                             std::optional<Rgb> inner);
FlagImage paint_flag_br(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_ch(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_cz(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_gb(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_gr(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_jp(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_pt(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_tr(std::uint32_t w, std::uint32_t h);
FlagImage paint_flag_us(std::uint32_t w, std::uint32_t h);

// The painted flag of a two-letter lower-case code, at w x h; none for a
// code without one.
std::optional<FlagImage> paint_built_in_flag(std::string_view code, std::uint32_t w,
                                             std::uint32_t h);

struct FlagBox {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FlagBox&, const FlagBox&) = default;
};

// The box of a tile of `size` pixels: trunc(size - 16 s) x trunc(46 s) with
// s = size / 128; 84 x 34 at 96.
FlagBox flag_box(std::uint64_t size);

// Where flag files are looked for, in order: $XDG_DATA_HOME/quorKeyboardLayout
// (or ~/.local/share/quorKeyboardLayout), then /usr/share/quorKeyboardLayout.
struct FlagDirs {
  std::optional<std::filesystem::path> user;
  std::filesystem::path system = "/usr/share/quorKeyboardLayout";

  static FlagDirs from_env(const PathEnv& env = PathEnv::from_process());
};

// Whether a layout code may name a file: [A-Za-z0-9_-]+. Any other code
// ("/", "..", a path from another client's answer) never becomes a path.
bool is_flag_file_code(std::string_view code);

// The shrink of a painted flag too big for the box: nearest neighbour, the
// aspect kept; unchanged when it fits.
FlagImage fit_flag_nearest(FlagImage painted, FlagBox box);

// The flag of a layout spec ("de", "us(dvorak)": the layout part counts):
// the first regular file "<code>.png" of the directories, decoded and fitted
// into the box (a corrupt one falls back to the painter, silently); else the
// painted flag, 3:2 as wide as the box, shrunk to fit; else none.
std::optional<FlagImage> render_flag(std::string_view spec, FlagBox box,
                                     const FlagDirs& dirs = FlagDirs::from_env());

}  // namespace quor::keyboard
