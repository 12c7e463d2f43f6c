// A few bytes describe a font whose glyphs may hold millions of points; the
// target builds the WOFF2 file and decodes it, holding the decode to the
// memory model and its outcome to a success or one of the rebuild's errors.
// Plain mutation of real fonts never reaches such point counts, since the
// decompressed stream would have to be megabytes long.
//
// Description, all fields optional (missing bytes read as 0):
//   [0]      options: 1 overlap bits set, 2 long loca, 4 head names the
//            other loca format, 8 boxes stored, 16 one coordinate byte too
//            many, 32 one coordinate byte too few
//   [1]      glyphs - 1 (low two bits)
//   [2..17]  per glyph: contours - 1, points per contour (16-bit), number
//            of instruction bytes
//   [18]     length - 1 of the flag pattern (low four bits), then the
//            pattern; the rest is the coordinate-byte pattern
// Each point takes the next flag of the pattern and as many coordinate
// bytes, from the other pattern, as its triplet needs.

#include <brotli/encode.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "decode/decode_woff2.h"
#include "fuzz_checks.h"
#include "memory_model.h"

namespace {

constexpr size_t kMaxPoints = size_t{1} << 20;

struct Description {
  std::span<const uint8_t> bytes;
  uint8_t at(size_t i) const { return i < bytes.size() ? bytes[i] : 0; }
};

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}
void put255(std::vector<uint8_t>& out, uint16_t v) {
  if (v < 253) {
    out.push_back(static_cast<uint8_t>(v));
  } else {
    out.push_back(253);
    put16(out, v);
  }
}
void put_base128(std::vector<uint8_t>& out, uint32_t v) {
  int shift = 28;
  while (shift > 0 && (v >> shift) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) out.push_back(static_cast<uint8_t>(0x80 | ((v >> shift) & 0x7F)));
  out.push_back(static_cast<uint8_t>(v & 0x7F));
}

size_t data_bytes(uint8_t flag) {
  const uint8_t t = flag & 0x7F;
  return t < 84 ? 1 : t < 120 ? 2 : t < 124 ? 3 : 4;
}

// The transformed glyf table the description stands for.
std::vector<uint8_t> transformed_glyf(const Description& d) {
  const uint8_t options = d.at(0);
  const size_t glyphs = (d.at(1) & 3) + 1;
  const size_t flag_length = (d.at(18) & 15) + 1;
  std::vector<uint8_t> flag_pattern, coordinate_pattern;
  for (size_t i = 0; i < flag_length; ++i) flag_pattern.push_back(d.at(19 + i));
  for (size_t i = 19 + flag_length; i < d.bytes.size(); ++i) coordinate_pattern.push_back(d.at(i));
  if (coordinate_pattern.empty()) coordinate_pattern.push_back(0);

  std::vector<uint8_t> n_contour, n_points, flags, glyph, bbox(4, 0), instruction;
  size_t flag_at = 0, coordinate_at = 0;
  for (size_t g = 0; g < glyphs; ++g) {
    const size_t contours = d.at(2 + 4 * g) + size_t{1};
    size_t per_contour = (d.at(3 + 4 * g) << 8) | d.at(4 + 4 * g);
    per_contour = std::min(per_contour, kMaxPoints / (contours * glyphs));
    put16(n_contour, static_cast<uint16_t>(contours));
    for (size_t c = 0; c < contours; ++c) {
      put255(n_points, static_cast<uint16_t>(per_contour));
      for (size_t p = 0; p < per_contour; ++p) {
        const uint8_t f = flag_pattern[flag_at++ % flag_pattern.size()];
        flags.push_back(f);
        for (size_t k = data_bytes(f); k > 0; --k) {
          glyph.push_back(coordinate_pattern[coordinate_at++ % coordinate_pattern.size()]);
        }
      }
    }
    if (g + 1 == glyphs && (options & 16)) glyph.push_back(0);
    if (g + 1 == glyphs && (options & 32) && !glyph.empty()) glyph.pop_back();
    const uint8_t instructions = d.at(5 + 4 * g);
    put255(glyph, instructions);
    instruction.insert(instruction.end(), instructions, 0xB0);
    if (options & 8) {
      bbox[0] |= static_cast<uint8_t>(0x80 >> g);
      for (uint16_t v : {0xFFF0, 0xFFE0, 0x0100, 0x0200}) put16(bbox, v);
    }
  }

  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, options & 1);
  put16(out, static_cast<uint16_t>(glyphs));
  put16(out, (options & 2) ? 1 : 0);
  const std::vector<uint8_t> composite;
  const std::vector<uint8_t>* streams[] = {&n_contour, &n_points, &flags,      &glyph,
                                           &composite, &bbox,     &instruction};
  for (const std::vector<uint8_t>* s : streams) put32(out, static_cast<uint32_t>(s->size()));
  for (const std::vector<uint8_t>* s : streams) out.insert(out.end(), s->begin(), s->end());
  if (options & 1) out.push_back(0xF0);
  return out;
}

// A 54-byte head naming the loca format `long_loca` says.
std::vector<uint8_t> head(bool long_loca) {
  std::vector<uint8_t> h(54, 0);
  h[1] = 1;  // version 1.0
  h[12] = 0x5F, h[13] = 0x0F, h[14] = 0x3C, h[15] = 0xF5;
  h[51] = long_loca ? 1 : 0;
  return h;
}

std::vector<uint8_t> woff2_file(const std::vector<uint8_t>& head_table,
                                const std::vector<uint8_t>& glyf) {
  std::vector<uint8_t> stream = head_table;
  stream.insert(stream.end(), glyf.begin(), glyf.end());
  std::vector<uint8_t> compressed(BrotliEncoderMaxCompressedSize(stream.size()) + 64);
  size_t compressed_size = compressed.size();
  FUZZ_CHECK(BrotliEncoderCompress(1, 22, BROTLI_MODE_GENERIC, stream.size(), stream.data(),
                                   &compressed_size, compressed.data()));
  std::vector<uint8_t> file(48, 0);
  const uint8_t signature[] = {'w', 'O', 'F', '2', 0, 1, 0, 0};
  std::copy(std::begin(signature), std::end(signature), file.begin());
  file[13] = 3;  // numTables
  file.push_back(1);  // head
  put_base128(file, static_cast<uint32_t>(head_table.size()));
  file.push_back(10);  // glyf, transformed
  put_base128(file, static_cast<uint32_t>(glyf.size()));
  put_base128(file, static_cast<uint32_t>(glyf.size()));
  file.push_back(11);  // loca, transformed, empty
  put_base128(file, 0);
  put_base128(file, 0);
  file.insert(file.end(), compressed.begin(), compressed.begin() + compressed_size);
  return file;
}

constexpr std::string_view kOutcomes[] = {
    "Stream truncated", "Extra Data", "Decoded font too large",
    "glyf table too large for loca format", "loca format does not match `head`",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Description d{{data, size}};
  const std::vector<uint8_t> glyf = transformed_glyf(d);
  const bool long_loca = (d.at(0) & 2) != 0;
  const std::vector<uint8_t> head_table = head(long_loca != ((d.at(0) & 4) != 0));
  const std::vector<uint8_t> file = woff2_file(head_table, glyf);

  uint64_t output_reached;
  woff2_test::AllocationScope scope;
  auto decoded = woff2::decode_woff2(file, output_reached);
  woff2_fuzz::check_peak(scope, file.size() + head_table.size() + glyf.size() + output_reached +
                                    64 * 3);
  if (!decoded.ok()) {
    const std::string text = decoded.error().text();
    FUZZ_CHECK(std::find(std::begin(kOutcomes), std::end(kOutcomes), text) !=
               std::end(kOutcomes));
  }
  return 0;
}
