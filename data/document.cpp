/*
 * Turns a DataFile into indented JSON and puts it on disk. serialize_data_file walks the record in
 * a fixed key order and drives a Writer, which adds commas and indentation and sends strings and
 * doubles through json_string and json_number; a missing optional value becomes null. Writing is a
 * separate step: write_data_file does not create parent directories, so prepare_data_directory has
 * to succeed first where the directory may be absent. The number and time formatters keep no state
 * between calls.
 */
#include "data/document.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "runtime/files.hpp"

namespace quor::data {

namespace {

// For example, 0.00123 is held as digits "123" with exponent -3, and 100 as digits "1" with
// exponent 2. Negative zero keeps its sign.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits without leading zeros ("0" for zero)
  int exponent = 0;    // value = 0.d1d2... scaled: d1.d2d3... * 10^exponent
};

// The shortest round-trip digits of a finite double, taken from the
// scientific form of to_chars.
Decimal shortest_decimal(double value) {
  std::array<char, 64> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double in scientific form
  std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
  Decimal d;
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  // The value must be finite: the text of an infinity or a NaN has no exponent part to split at.
  // json_number filters those out before it calls.
  auto e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') d.digits.push_back(c);
  std::string_view exp = text.substr(e + 1);
  // from_chars does not accept a leading plus sign, and to_chars writes one, as in "1e+02". Left
  // in place, it would make the parse fail and the exponent stay 0.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), d.exponent);
  return d;
}

}  // namespace

// JSON has no infinity or NaN, so both become null. A finite value gets its shortest exact digits,
// and kk, the number of digits before the decimal point, picks the notation. For 1234.5 the digits
// are 12345 and the exponent 3, so n = 5, k = -1 and kk = 4.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  Decimal d = shortest_decimal(value);
  const int n = static_cast<int>(d.digits.size());
  const int k = d.exponent - (n - 1);  // value = digits * 10^k
  const int kk = n + k;                // position of the decimal point
  std::string out = d.negative ? "-" : "";
  // A whole number: 100 has digits "1" and k = 2, which gives "100.0". The ".0" keeps it
  // recognisable as a floating-point value. 1e15 has kk = 16 and is still written out; 1e16 goes
  // to the exponent form.
  if (k >= 0 && kk <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += d.digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // For 0.00123, kk is -2, so two zeros go between the point and "123". The smallest power of
    // ten written this way is 0.00001, with kk = -4.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += d.digits;
  } else {
    // One digit before the point, and the point only when more digits follow: 1e-6 stays "1e-6",
    // while 0.00000015 becomes "1.5e-7".
    out += d.digits.front();
    if (n > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += fmt::format("e{}", kk - 1);
  }
  return out;
}

// Unlike json_number, this never uses an exponent for a value that fits the buffer and adds no
// ".0": 100 gives "100". The 400 characters cover any finite double, whose longest fixed forms
// stay below 330.
std::string plain_number(double value) {
  // Fixed notation without a precision is the shortest form that reads back
  // exactly; very large or tiny values simply get long.
  std::string buf(400, '\0');
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return json_number(value);
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  return buf;
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  // The bytes are read as unsigned so that those of a multi-byte UTF-8 character do not turn
  // negative and pass for control characters below. They are copied unchanged, and the encoding is
  // not checked.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{:04x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string format_utc_timestamp(std::int64_t unix_seconds) {
  // Days-from-civil inverse over 400-year eras, valid for negative days too.
  std::int64_t days = unix_seconds / 86400;
  std::int64_t secs = unix_seconds % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. For -1, days 0
  // and secs -1 become days -1 and secs 86399, which is 1969-12-31T23:59:59Z.
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Days are counted from 1 March of year 0, so that a leap day is the last day of its year. Day 0
  // gives z = 719468, era 4, doe 135080, yoe 369 and doy 306, hence mp 10 and day 1: 1970-01-01.
  const std::int64_t z = days + 719468;
  // The subtraction makes the division round down for negative z: -1 lands in era -1, and doe
  // stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year: 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, secs / 3600,
                     secs % 3600 / 60, secs % 60);
}

namespace {

// Builds the text in call order and checks nothing: each open or object needs its close. One
// first_ flag serves all depths, because open sets it for the new object and close clears it, the
// enclosing object then holding at least one member.
class Writer {
 public:
  void open() {
    text_ += "{";
    first_ = true;
    ++depth_;
  }
  void close() {
    --depth_;
    text_ += '\n';
    indent();
    text_ += '}';
    first_ = false;
  }
  void key(std::string_view name) {
    if (!first_) text_ += ',';
    text_ += '\n';
    indent();
    text_ += json_string(name);
    text_ += ": ";
    first_ = false;
  }
  // The raw text goes in as it is, so it must already be valid JSON; strings have to pass through
  // json_string first.
  void member(std::string_view name, std::string_view raw) {
    key(name);
    text_ += raw;
  }
  void object(std::string_view name) {
    key(name);
    open();
  }
  // No value gives null, while an empty string gives "", so a reader can tell the two apart.
  void text(std::string_view name, const std::optional<std::string>& value) {
    member(name, value ? json_string(*value) : "null");
  }
  void text(std::string_view name, const std::optional<DayTime>& value) {
    member(name, value ? json_string(value->text()) : "null");
  }
  void number(std::string_view name, const std::optional<double>& value) {
    member(name, value ? json_number(*value) : "null");
  }
  // Moves the text out, so this is the last call on a writer.
  std::string take() { return std::move(text_); }

 private:
  void indent() { text_.append(static_cast<std::size_t>(depth_) * 2, ' '); }
  std::string text_;
  int depth_ = 0;
  bool first_ = true;
};

}  // namespace

std::string serialize_data_file(const DataFile& doc) {
  Writer w;
  w.open();
  w.member("fetched_at", json_string(doc.fetched_at));
  w.object("location");
  w.number("latitude", doc.location.latitude);
  w.number("longitude", doc.location.longitude);
  w.close();
  w.object("moon");
  w.member("phase_name", json_string(doc.moon.phase_name));
  w.number("illumination", doc.moon.illumination);
  w.text("rise", doc.moon.rise);
  w.text("set", doc.moon.set);
  w.text("transit", doc.moon.transit);
  w.text("next_new", doc.moon.next_new);
  w.text("next_full", doc.moon.next_full);
  w.close();
  w.object("sun");
  w.text("rise", doc.sun.rise);
  w.text("set", doc.sun.set);
  w.text("transit", doc.sun.transit);
  w.text("civil_twilight_begin", doc.sun.civil_twilight_begin);
  w.text("civil_twilight_end", doc.sun.civil_twilight_end);
  w.close();
  w.object("weather");
  const WeatherRecord& wd = doc.weather;
  w.number("temperature_c", wd.temperature_c);
  w.number("apparent_temperature_c", wd.apparent_temperature_c);
  w.number("humidity", wd.humidity);
  w.number("wind_speed_kmh", wd.wind_speed_kmh);
  w.number("wind_direction", wd.wind_direction);
  w.number("pressure_hpa", wd.pressure_hpa);
  w.number("cloud_cover", wd.cloud_cover);
  // Written without number, which would turn a code of 3 into 3.0.
  w.member("weather_code", wd.weather_code ? fmt::format("{}", *wd.weather_code) : "null");
  w.close();
  w.close();
  return w.take();
}

// An empty path or a bare root gives ".". A plain file name such as "data.json" gives an empty
// path instead, which the caller has to take as the current directory.
std::filesystem::path data_file_directory(const std::filesystem::path& data_file) {
  if (data_file.empty() || data_file == data_file.root_path()) return ".";
  return data_file.parent_path();
}

Result<> prepare_data_directory(const std::filesystem::path& data_file) {
  const std::filesystem::path dir = data_file_directory(data_file);
  if (dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // is_directory can set ec itself; the second test keeps that error instead of replacing it with
  // not_a_directory.
  if (!ec && !std::filesystem::is_directory(dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return fail("cannot create {}: {}", dir.string(), ec.message());
  return {};
}

// The replacement is atomic, so a reader sees either the old text or the new one, not a
// half-written file.
Result<> write_data_file(const std::filesystem::path& data_file, std::string_view text) {
  return replace_file_atomically(data_file, text,
                                 {.mode = std::nullopt,
                                  .create_parents = false,
                                  .messages = {.create = "cannot create temp file: {1}",
                                               .mode = "write error: {1}",
                                               .write = "write error: {1}",
                                               .rename = "rename error: {1}"}});
}

}  // namespace quor::data
