#pragma once

// The rules of encode's options object, shared by the Node binding and the
// WebAssembly module's C interface: each host walks the object's enumerable
// string-keyed properties in its own way and hands each entry here, so that
// both accept the same options and refuse the rest with the same texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encode/encode_options.h"

namespace woff2_binding {

// A property's value, as far as the rules look at it.
struct OptionValue {
  enum class Type : uint8_t { Undefined, Number, String, Other };
  Type type = Type::Other;
  double number = 0;        // a Number's value
  std::string_view string;  // a String's UTF-8 bytes
};

// Applies the property `name` (UTF-8, whole) to `options`, skipping an
// undefined value; gives the InvalidArg error's text when the name is none
// of the options or the value is wrong for it.
std::optional<std::string> apply_encode_option(std::string_view name, const OptionValue& value,
                                               woff2::EncodeOptions& options);

}  // namespace woff2_binding
