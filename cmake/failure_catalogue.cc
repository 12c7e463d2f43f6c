// Writes the failure table as JSON, for the JavaScript tests:
//   failure_catalogue OUT.json
// Each entry: {"name", "stage", "kind", "text"}; the binding's host texts
// follow under "host".
#include <cstdio>
#include <string_view>

#include "base/failures.h"
#include "lib/host_errors.h"

namespace {

// Indexed by the numeric value of an entry's stage, so the order must follow that enum, and a new
// stage needs its name added at the same position.
constexpr std::string_view kStageNames[] = {"Header",    "TableDirectory", "CollectionDirectory",
                                            "Stream",    "Placement",      "Glyf",
                                            "Output",    "SfntInput",      "GlyfTransform",
                                            "Any"};
// Indexed by kind in the same way.
constexpr std::string_view kKindNames[] = {"Invalid", "Unsupported", "OutOfMemory"};

// Escapes quotes and backslashes, so a"b is written as "a\"b". Control characters pass through
// unchanged, so the texts must hold none for the JSON to be valid.
void put_string(std::FILE* out, std::string_view s) {
  std::fputc('"', out);
  for (char c : s) {
    if (c == '"' || c == '\\') std::fputc('\\', out);
    std::fputc(c, out);
  }
  std::fputc('"', out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return 1;
  std::fputs("{\n  \"failures\": [\n", out);
  bool first = true;
  for (const woff2::FailureEntry& e : woff2::kFailureTable) {
    // The comma is written before each entry but the first, as JSON allows none after the last.
    std::fputs(first ? "    {\"name\": " : ",\n    {\"name\": ", out);
    first = false;
    put_string(out, e.name);
    std::fputs(", \"stage\": ", out);
    put_string(out, kStageNames[static_cast<int>(e.stage)]);
    std::fputs(", \"kind\": ", out);
    put_string(out, kKindNames[static_cast<int>(e.kind)]);
    std::fputs(", \"text\": ", out);
    put_string(out, e.text);
    std::fputc('}', out);
  }
  std::fputs("\n  ],\n  \"host\": [", out);
  // Reset so that the second array also starts without a comma.
  first = true;
  for (std::string_view text : woff2_binding::kHostErrorTexts) {
    std::fputs(first ? "\n    " : ",\n    ", out);
    first = false;
    put_string(out, text);
  }
  std::fputs("\n  ]\n}\n", out);
  // Closing flushes what is still buffered, so a failed final write shows up here as exit code 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
