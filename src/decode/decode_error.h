#pragma once

#include <string>
#include <string_view>

namespace woff2 {

enum class ErrorKind {
  Invalid,      // the input is malformed or cut short
  Unsupported,  // the input uses a feature this decoder does not implement
  OutOfMemory,  // memory could not be obtained; no fault of the font
};

// The decoder's one error type. Its text is what the caller sees.
class DecodeError {
 public:
  static DecodeError invalid(std::string_view message);
  // `feature` must be a constant that outlives the error.
  static DecodeError unsupported(const char* feature);
  static DecodeError out_of_memory();

  ErrorKind kind() const { return kind_; }
  // Invalid: the message; Unsupported: "Unsupported feature: " + feature;
  // OutOfMemory: "Out of memory".
  std::string text() const;
  // The feature name of an Unsupported error, else empty.
  std::string_view feature() const { return feature_; }

 private:
  DecodeError(ErrorKind kind, std::string message, const char* feature)
      : kind_(kind), message_(std::move(message)), feature_(feature) {}

  ErrorKind kind_;
  std::string message_;
  const char* feature_;
};

// Texts shared by more than one stage.
inline constexpr std::string_view kDecodedFontTooLarge = "Decoded font too large";
inline constexpr std::string_view kOutOfMemory = "Out of memory";

}  // namespace woff2
