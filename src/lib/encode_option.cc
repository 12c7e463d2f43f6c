/*
 * Checks one option per call and writes to `options` only once its value passes, so a refused
 * entry leaves earlier settings as they were.
 */
#include "lib/encode_option.h"

#include "lib/host_errors.h"

namespace woff2_binding {

std::optional<std::string> apply_encode_option(std::string_view name, const OptionValue& value,
                                               woff2::EncodeOptions& options) {
  using Type = OptionValue::Type;
  // This comes before the name is looked at, so even an unknown name passes when its value is
  // undefined.
  if (value.type == Type::Undefined) return std::nullopt;
  if (name == "quality") {
    // NaN fails both comparisons and is refused; 5.5 is in range but differs from its cast, 5, and
    // is refused too.
    const double q = value.number;
    // The range test comes first: the cast is defined only inside it.
    if (value.type != Type::Number || !(q >= 0 && q <= 11) || q != static_cast<int>(q)) {
      return std::string(host_text(HostError::InvalidQuality));
    }
    options.quality = static_cast<int>(q);
    return std::nullopt;
  }
  if (name == "effort") {
    // A value of another type becomes an empty view, which matches neither name and ends in the
    // error.
    const std::string_view e = value.type == Type::String ? value.string : std::string_view();
    if (e == "default") {
      options.effort = woff2::EncodeEffort::Default;
    } else if (e == "max") {
      options.effort = woff2::EncodeEffort::Max;
    } else {
      return std::string(host_text(HostError::InvalidEffort));
    }
    return std::nullopt;
  }
  return std::string(host_text(HostError::UnknownOption)) + " `" + std::string(name) +
         "`: the options are `quality` and `effort`";
}

}  // namespace woff2_binding
