#pragma once

// Helpers shared by the unit tests: byte building, WOFF2 files made in the
// test, a small sfnt reader, transformed glyf tables and the real fonts
// installed under node_modules.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace woff2_test {

using ByteVec = std::vector<uint8_t>;

// Appending big-endian numbers and four-byte tags.
void put_u8(ByteVec& out, uint8_t v);
void put_u16(ByteVec& out, uint16_t v);
void put_u32(ByteVec& out, uint32_t v);
void put_tag(ByteVec& out, std::string_view tag);
void put_bytes(ByteVec& out, std::span<const uint8_t> bytes);
ByteVec concat(std::initializer_list<ByteVec> parts);

uint16_t get_u16(std::span<const uint8_t> bytes, size_t at);
uint32_t get_u32(std::span<const uint8_t> bytes, size_t at);
void set_u32(ByteVec& bytes, size_t at, uint32_t v);
uint32_t tag_of(std::string_view tag);
std::string tag_name(uint32_t tag);

// The sum of big-endian 32-bit words, the last padded with zeros, taken a
// byte at a time: the checksum as the tests compute it, apart from the
// decoder's own.
uint32_t plain_checksum(std::span<const uint8_t> bytes);

// The WOFF2 number encodings, shortest form.
ByteVec base128(uint32_t value);
ByteVec uint255(uint16_t value);

ByteVec brotli_compress(std::span<const uint8_t> data);
ByteVec brotli_decompress(std::span<const uint8_t> data);
// The decompressed stream of a WOFF2 file whose directories read.
ByteVec woff2_stream(std::span<const uint8_t> woff2);

// One table of a WOFF2 file built by a test.
struct StoredTable {
  std::string tag;
  ByteVec data;
  // Stored transformed: glyf/loca with version 0, any other tag version 1.
  bool transformed = false;
  std::optional<uint8_t> flags;  // overrides the flags byte
  std::optional<uint32_t> orig_length;
  // Length written to the directory; defaults to data.size().
  std::optional<uint32_t> stream_length;
};

struct CollectionFont {
  std::string flavor = std::string("\0\1\0\0", 4);
  std::vector<uint16_t> indices;
};

struct Woff2Recipe {
  uint32_t flavor = 0x00010000;
  std::vector<StoredTable> tables;
  uint32_t collection_version = 0x00010000;
  std::vector<CollectionFont> fonts;  // written when flavor is "ttcf"
  std::optional<uint16_t> num_tables;
  std::optional<uint32_t> total_sfnt_size;
  std::optional<ByteVec> compressed;  // used instead of compressing the tables
  ByteVec trailer;                    // bytes after the Brotli stream
};

ByteVec table_directory_entry(const StoredTable& table);
ByteVec collection_directory(uint32_t version, const std::vector<CollectionFont>& fonts);
ByteVec woff2_header(uint32_t flavor, uint16_t num_tables, uint32_t total_sfnt_size);
ByteVec build_woff2(const Woff2Recipe& recipe);

// A 54-byte head table holding the given checkSumAdjustment.
ByteVec minimal_head(uint32_t adjustment = 0);

// Reading an sfnt offset table back.
struct ParsedRecord {
  std::string tag;
  uint32_t checksum = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
};
struct ParsedSfnt {
  uint32_t version = 0;
  uint16_t numTables = 0, searchRange = 0, entrySelector = 0, rangeShift = 0;
  std::vector<ParsedRecord> records;
  const ParsedRecord* find(std::string_view tag) const;
};
// Parses the offset table at `at`; fails the calling test if it overruns.
ParsedSfnt parse_sfnt(std::span<const uint8_t> file, size_t at = 0);
std::span<const uint8_t> table_data(std::span<const uint8_t> file, const ParsedRecord& r);

// A transformed glyf table assembled from its streams.
struct TransformedGlyf {
  uint16_t reserved = 0;
  uint16_t option_flags = 0;
  uint16_t num_glyphs = 0;
  uint16_t index_format = 0;
  ByteVec n_contour, n_points, flags, glyph, composite, bbox_bitmap, bbox,
      instruction, overlap_bitmap, trailing;

  // The bitmaps sized for num_glyphs with the given glyphs' bits set.
  void set_bbox_bits(std::initializer_list<uint32_t> glyphs);
  void set_overlap_bits(std::initializer_list<uint32_t> glyphs);
  ByteVec bytes() const;
};

// The one-glyph fixture: a transformed glyf (50 bytes) of one simple glyph,
// three points in one contour, and the 20-byte glyf it rebuilds to, whose
// loca is 0, 20.
TransformedGlyf one_glyph();
ByteVec one_glyph_rebuilt();

// Files of the dev dependencies, relative to node_modules.
std::optional<ByteVec> read_node_module_file(std::string_view relative);
std::vector<std::string> list_node_module_dir(std::string_view relative,
                                              std::string_view suffix);

}  // namespace woff2_test
