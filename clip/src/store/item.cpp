/*
 * Turns stored payloads into raw bytes and back. Text is kept as it is, while other bytes travel
 * as base64, which base64_encode writes and payload_bytes reads. item_data applies payload_bytes
 * to a whole item for serving.
 */
#include "clip/src/store/item.hpp"

#include <array>

namespace quor::clip {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks characters outside the alphabet. '=' is among them, so payload_bytes tests for it
  // before the lookup.
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto kDecode = make_decode_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes fill the top of a 24-bit group. The single byte "M" (0x4D) gives
    // the indexes 19 and 16, hence "TQ==".
    std::uint32_t v = byte(i) << 16;
    if (rest == 2) v |= byte(i + 1) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string payload_bytes(const TargetPayload& payload) {
  if (payload.is_text()) return payload.data;
  std::string out;
  out.reserve(payload.data.size() / 4 * 3);
  std::uint32_t bits = 0;
  int in_group = 0;
  int padding = 0;
  for (const char c : payload.data) {
    if (c == ' ' || c == '\n' || c == '\r') continue;
    std::uint32_t six = 0;
    if (c == '=') {
      ++padding;
    } else {
      const std::int8_t v = kDecode[static_cast<unsigned char>(c)];
      if (v < 0) return {};
      six = static_cast<std::uint32_t>(v);
    }
    // '=' adds six zero bits to keep the group aligned, and the padding count decides how many
    // bytes come out: "TQ==" gives 0x4D0000 and, with two pads, just the byte 0x4D.
    bits = bits << 6 | six;
    if (++in_group < 4) continue;
    out += static_cast<char>(bits >> 16);
    if (padding == 0) {
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
    } else if (padding == 1) {
      out += static_cast<char>(bits >> 8);
    }
    bits = 0;
    in_group = 0;
    padding = 0;
  }
  // An incomplete last group discards the bytes decoded so far too: "TQ" without padding gives
  // nothing.
  if (in_group != 0) return {};
  return out;
}

std::uint64_t payload_size(const TargetPayload& payload) {
  // Padding is not subtracted, which spares a decode: "TQ==" counts as 3.
  return payload.is_text() ? payload.data.size() : payload.data.size() / 4 * 3;
}

TargetData item_data(const Item& item) {
  TargetData data;
  for (const auto& [name, payload] : item.targets) data.emplace(name, payload_bytes(payload));
  return data;
}

}  // namespace quor::clip
