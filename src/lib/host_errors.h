#pragma once

// The texts of the errors the binding throws when a Node-API call fails,
// each written once: X(name, text). The `code` of such an error is the
// failed call's status name. The register texts are followed by the
// function's name in backticks, the unknown-option text by the option's
// name and the options there are.

#include <cstddef>
#include <string_view>

#define WOFF2_HOST_ERRORS(X)                                                        \
  X(CreateBuffer, "Failed to create napi buffer")                                   \
  X(UnrefInput, "Failed to unref Buffer reference in drop")                         \
  X(DeleteInput, "Failed to delete Buffer reference in drop")                       \
  X(ReadArguments, "Failed to initialize napi function call.")                      \
  X(ReferenceInput, "Failed to create reference from Buffer")                       \
  X(ReadInput, "Failed to get Buffer pointer and length")                           \
  X(RunWork, "Failed to run async work")                                            \
  X(CreateWork, "Failed to create async work")                                      \
  X(QueueWork, "Failed to queue async work")                                        \
  X(CreatePromise, "Failed to create promise")                                      \
  X(CreateInspectResult, "Failed to create inspect result")                         \
  X(CreateFileResult, "Failed to create file result")                               \
  X(RegisterFunction, "Failed to register function")                                \
  X(RegisterExport, "Failed to register export")                                    \
  X(ReadOptions, "Failed to read options")                                          \
  X(OptionsNotObject, "Invalid options: expected an object")                        \
  X(InvalidQuality, "Invalid option `quality`: expected an integer from 0 to 11")   \
  X(InvalidEffort, "Invalid option `effort`: expected 'default' or 'max'")          \
  X(UnknownOption, "Unknown option")

namespace woff2_binding {

enum class HostError {
#define WOFF2_HOST_ERROR_NAME(name, text) name,
  WOFF2_HOST_ERRORS(WOFF2_HOST_ERROR_NAME)
#undef WOFF2_HOST_ERROR_NAME
};

inline constexpr std::string_view kHostErrorTexts[] = {
#define WOFF2_HOST_ERROR_TEXT(name, text) text,
    WOFF2_HOST_ERRORS(WOFF2_HOST_ERROR_TEXT)
#undef WOFF2_HOST_ERROR_TEXT
};

constexpr std::string_view host_text(HostError error) {
  return kHostErrorTexts[static_cast<size_t>(error)];
}

}  // namespace woff2_binding
