#pragma once
// The fonts quorMatrix's tests draw with: VL Gothic (fonts-vlgothic), small
// and with every kana, and DejaVu Sans Mono, which has none.
namespace quor::matrix {

inline constexpr const char* kKanaFontPath =
    "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
inline constexpr const char* kLatinFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

}  // namespace quor::matrix
