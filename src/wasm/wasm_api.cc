// The C interface of the WebAssembly module, driven by wasm/runtime.js: the
// caller allocates room for the input in linear memory, copies the file in,
// calls decode, inspect or encode, reads the result (the decoded font,
// inspect's object as JSON, or the WOFF2 file) or the error's kind and text,
// then frees both. encode's options are first read through encode_option,
// one property at a time. One call at a time; the module imports nothing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode/decode_woff2.h"
#include "decode/inspect_woff2.h"
#include "encode/encode_woff2.h"
#include "glyf_decoder/point_kernel_select.h"
#include "lib/encode_option.h"

#define WOFF2_WASM_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using woff2::Bytes;
using woff2::DecodeError;

// What the last call left: its result bytes, or its error's text.
Bytes g_result;
std::string g_json;
std::string g_option_error;
std::string_view g_result_view;
std::string_view g_error_text;
// Set just before a failed allocation ends the call by a trap, so that the
// caller can tell it from any other trap.
bool g_out_of_memory = false;

// Without C++ exceptions operator new cannot throw: the module traps
// instead, and the caller drops the instance, whose heap may be half-changed.
[[noreturn]] void on_out_of_memory() {
  g_out_of_memory = true;
  __builtin_trap();
}

void begin_call() {
  std::set_new_handler(on_out_of_memory);
  g_out_of_memory = false;
  Bytes().swap(g_result);
  std::string().swap(g_json);
  std::string().swap(g_option_error);
  g_result_view = {};
  g_error_text = {};
}

// 0 for success, else 1 + the error's kind (Invalid, Unsupported, OutOfMemory).
int failed(woff2::Failure failure) {
  g_error_text = woff2::text_of(failure);
  return 1 + static_cast<int>(woff2::kind_of(failure));
}
int failed(const DecodeError& error) { return failed(error.failure()); }

// Brotli's encoder memory: a failed allocation ends the call as operator
// new's does, so that the encoder never runs on after one.
void* brotli_alloc(void* /*opaque*/, size_t size) {
  void* p = std::malloc(size);
  if (p == nullptr) on_out_of_memory();
  return p;
}
void brotli_free(void* /*opaque*/, void* p) { std::free(p); }

// The options of an encode: `quality` 0 to 11, or -1 for the default;
// `effort` 1 for 'max', anything else for 'default'.
woff2::EncodeOptions encode_options(int quality, int effort) {
  woff2::EncodeOptions options;
  if (quality >= 0) options.quality = std::min(quality, 11);
  options.effort = effort == 1 ? woff2::EncodeEffort::Max : woff2::EncodeEffort::Default;
  return options;
}

// The options encode_option last gave.
woff2::EncodeOptions g_options;

// JSON writing for inspect's object, with its fields in the order the Node
// binding sets them.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void open(char bracket) {
    comma();
    out_ += bracket;
    first_ = true;
  }
  void close(char bracket) {
    out_ += bracket;
    first_ = false;
  }
  void key(std::string_view name) {
    comma();
    quoted(name);
    out_ += ':';
    first_ = true;
  }
  void number(uint32_t value) {
    comma();
    out_ += std::to_string(value);
  }
  void boolean(bool value) {
    comma();
    out_ += value ? "true" : "false";
  }
  void string(std::string_view bytes) {
    comma();
    quoted(bytes);
  }
  void tag(uint32_t tag) {
    const char bytes[4] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16),
                           static_cast<char>(tag >> 8), static_cast<char>(tag)};
    string({bytes, 4});
  }

 private:
  // Each byte as the character of that code (latin1), as the binding gives
  // tags.
  void quoted(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (unsigned char c : bytes) {
      if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
      } else {
        out_ += static_cast<char>(c);
      }
    }
    out_ += '"';
  }
  // Separates a value from the one before it, except right after an opening
  // bracket or a key.
  void comma() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

void write_inspection(JsonWriter& js, const woff2::Woff2Directories& read) {
  const woff2::Woff2Header& h = read.header;
  js.open('{');
  js.key("flavor");
  js.string(woff2::flavor_name(h.flavor));
  const std::pair<const char*, uint32_t> fields[] = {
      {"length", h.length},
      {"numTables", h.numTables},
      {"totalSfntSize", h.totalSfntSize},
      {"totalCompressedSize", h.totalCompressedSize},
      {"majorVersion", h.majorVersion},
      {"minorVersion", h.minorVersion},
  };
  for (const auto& [name, value] : fields) {
    js.key(name);
    js.number(value);
  }
  js.key("tables");
  js.open('[');
  for (const woff2::TableDirectoryEntry& entry : read.tables.entries) {
    js.open('{');
    js.key("tag");
    js.tag(entry.tag);
    js.key("origLength");
    js.number(entry.origLength);
    if (entry.transformed) {
      js.key("transformLength");
      js.number(entry.streamLength);
    }
    js.key("transformVersion");
    js.number(entry.transformVersion);
    js.key("transformed");
    js.boolean(entry.transformed);
    js.close('}');
  }
  js.close(']');
  if (read.collection) {
    js.key("fonts");
    js.open('[');
    for (const woff2::CollectionFontEntry& font : read.collection->fonts) {
      js.open('{');
      js.key("flavor");
      js.string(woff2::flavor_name(font.flavor));
      // The count only: the indices follow the text as 16-bit numbers, two
      // bytes an index however many a file declares.
      js.key("tableIndices");
      js.number(static_cast<uint32_t>(read.collection->indices_of(font).size()));
      js.close('}');
    }
    js.close(']');
  }
  if (h.metaOffset != 0 || h.metaLength != 0 || h.metaOrigLength != 0) {
    js.key("metadata");
    js.open('{');
    js.key("offset");
    js.number(h.metaOffset);
    js.key("length");
    js.number(h.metaLength);
    js.key("origLength");
    js.number(h.metaOrigLength);
    js.close('}');
  }
  if (h.privOffset != 0 || h.privLength != 0) {
    js.key("privateData");
    js.open('{');
    js.key("offset");
    js.number(h.privOffset);
    js.key("length");
    js.number(h.privLength);
    js.close('}');
  }
  js.close('}');
}

}  // namespace

// Room for `size` input bytes; null when memory cannot grow that far.
WOFF2_WASM_EXPORT(alloc) void* woff2_alloc(size_t size) { return std::malloc(size > 0 ? size : 1); }

WOFF2_WASM_EXPORT(free) void woff2_free(void* p) { std::free(p); }

// Decodes the `size` bytes at `data`; the font is then the result.
WOFF2_WASM_EXPORT(decode) int woff2_decode(const uint8_t* data, size_t size) {
  begin_call();
  woff2::Result<Bytes, DecodeError> decoded = woff2::decode_woff2({data, size});
  if (!decoded) return failed(decoded.error());
  g_result = std::move(decoded).value();
  g_result_view = {reinterpret_cast<const char*>(g_result.data()), g_result.size()};
  return 0;
}

// Reads what the file declares; the result is then inspect's object as JSON.
WOFF2_WASM_EXPORT(inspect) int woff2_inspect(const uint8_t* data, size_t size) {
  begin_call();
  woff2::Result<woff2::Woff2Directories, DecodeError> read = woff2::inspect_woff2({data, size});
  if (!read) return failed(read.error());
  // The text's length (4 bytes), the text, padded to an even length, then
  // every collection font's indices in order, little-endian as wasm memory is.
  g_json.assign(4, '\0');
  JsonWriter js(g_json);
  write_inspection(js, read.value());
  const uint32_t text_length = static_cast<uint32_t>(g_json.size() - 4);
  std::memcpy(g_json.data(), &text_length, 4);
  if (g_json.size() % 2 != 0) g_json += ' ';
  if (read.value().collection) {
    for (const woff2::CollectionFontEntry& font : read.value().collection->fonts) {
      const std::span<const uint16_t> indices = read.value().collection->indices_of(font);
      g_json.append(reinterpret_cast<const char*>(indices.data()), indices.size_bytes());
    }
  }
  g_result_view = g_json;
  return 0;
}

// Applies one property of encode's options object to the options `quality`
// and `effort` (as encode takes them): its name's `name_size` UTF-8 bytes,
// its value's type (0 undefined, 1 number, 2 string, 3 anything else), a
// number's value, a string's UTF-8 bytes. 0 when taken, the options then
// being options_quality and options_effort; else 1, with the refusal's text
// as the error text.
WOFF2_WASM_EXPORT(encode_option)
int woff2_encode_option(int quality, int effort, const char* name, size_t name_size, int type,
                        double number, const char* string, size_t string_size) {
  using woff2_binding::OptionValue;
  begin_call();
  g_options = encode_options(quality, effort);
  OptionValue value;
  value.type = type >= 0 && type <= 3 ? static_cast<OptionValue::Type>(type) : OptionValue::Type::Other;
  value.number = number;
  value.string = {string, string_size};
  std::optional<std::string> refused =
      woff2_binding::apply_encode_option({name, name_size}, value, g_options);
  if (!refused) return 0;
  g_option_error = std::move(*refused);
  g_error_text = g_option_error;
  return 1;
}

WOFF2_WASM_EXPORT(options_quality) int woff2_options_quality() { return g_options.quality; }
WOFF2_WASM_EXPORT(options_effort) int woff2_options_effort() {
  return g_options.effort == woff2::EncodeEffort::Max ? 1 : 0;
}

// Encodes the sfnt font or collection at `data` with the options `quality`
// and `effort` (see encode_options); the WOFF2 file is then the result.
WOFF2_WASM_EXPORT(encode) int woff2_encode(const uint8_t* data, size_t size, int quality, int effort) {
  begin_call();
  woff2::EncodeOptions options = encode_options(quality, effort);
  options.brotli = {brotli_alloc, brotli_free, nullptr};
  woff2::Result<Bytes, woff2::Failure> encoded = woff2::encode_woff2({data, size}, options);
  if (!encoded) return failed(encoded.error());
  g_result = std::move(encoded).value();
  g_result_view = {reinterpret_cast<const char*>(g_result.data()), g_result.size()};
  return 0;
}

WOFF2_WASM_EXPORT(result_data) const char* woff2_result_data() { return g_result_view.data(); }
WOFF2_WASM_EXPORT(result_size) size_t woff2_result_size() { return g_result_view.size(); }

// Frees what the last call left.
WOFF2_WASM_EXPORT(release) void woff2_release() { begin_call(); }

WOFF2_WASM_EXPORT(error_text) const char* woff2_error_text() { return g_error_text.data(); }
WOFF2_WASM_EXPORT(error_size) size_t woff2_error_size() { return g_error_text.size(); }

// 1 when the last call ended by a trap because memory ran out.
WOFF2_WASM_EXPORT(out_of_memory) int woff2_out_of_memory() { return g_out_of_memory ? 1 : 0; }

// The point kernel the glyf rebuild uses, as a NUL-terminated name.
WOFF2_WASM_EXPORT(kernel_name) const char* woff2_kernel_name() {
  return woff2::active_point_kernel().name;
}
