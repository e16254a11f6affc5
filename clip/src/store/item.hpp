#pragma once
// One stored clipboard capture and the data of its targets.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quor::clip {

// The stored data of one target: its text when the bytes were valid UTF-8
// without a zero byte, else the bytes in standard base64.
struct TargetPayload {
  enum class Form : std::uint8_t { Text, Binary };
  Form form = Form::Text;
  std::string data;  // the text, or the base64 text of a Binary payload

  static TargetPayload text(std::string s) { return {Form::Text, std::move(s)}; }
  static TargetPayload binary(std::string b64) { return {Form::Binary, std::move(b64)}; }
  bool is_text() const { return form == Form::Text; }
  bool operator==(const TargetPayload&) const = default;
};

// Target name -> payload. std::string compares bytes as unsigned char, which
// is the order the history files and the mime rule rely on.
using Targets = std::map<std::string, TargetPayload, std::less<>>;

// Target name -> raw bytes, as the X11 side captures and serves them.
using TargetData = std::map<std::string, std::string, std::less<>>;

struct Item {
  std::string id;
  std::uint64_t ts = 0;  // seconds since the Unix epoch
  std::string mime;
  Targets targets;
  // Tells this state of the item from every other item and state the
  // process has held, so that what is worked out from an item (the server's
  // list records) can be kept under it. The store gives a new one whenever
  // it takes an item in or changes one (new_version); 0 for an item made
  // elsewhere, whose derived data is not kept. Not part of the item's value.
  std::uint64_t version = 0;

  bool operator==(const Item& other) const {
    return id == other.id && ts == other.ts && mime == other.mime && targets == other.targets;
  }
};

// Standard alphabet with '=' completion: (n + 2) / 3 * 4 characters.
std::string base64_encode(std::string_view bytes);

// The bytes a payload stands for. A malformed base64 text gives no bytes,
// never an error; blanks and line breaks inside it are ignored.
std::string payload_bytes(const TargetPayload& payload);

// Bytes of a text; (base64 length / 4) * 3 for a Binary payload.
std::uint64_t payload_size(const TargetPayload& payload);

// Every target of an item turned back into raw bytes, ready to serve.
TargetData item_data(const Item& item);

}  // namespace quor::clip
