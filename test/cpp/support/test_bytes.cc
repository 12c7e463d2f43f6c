/*
 * Builds and reads back the byte strings the decoder tests work on. The big-endian writers are the
 * base: directory entries, headers, head tables and glyf streams are all appended through them,
 * and build_woff2 joins the pieces into a whole file. The readers go the other way, from a WOFF2
 * file to its decompressed stream or from an sfnt to its records. Problems with input are mostly
 * reported as non-fatal gtest failures, after which a helper still returns a partial or empty
 * value, so callers carry on.
 */
#include "support/test_bytes.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "woff2/known_tags.h"
#include "woff2/woff2_directories.h"

namespace woff2_test {

void put_u8(ByteVec& out, uint8_t v) { out.push_back(v); }
void put_u16(ByteVec& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void put_u32(ByteVec& out, uint32_t v) {
  put_u16(out, static_cast<uint16_t>(v >> 16));
  put_u16(out, static_cast<uint16_t>(v));
}
// A tag of the wrong length fails the test but is still appended as it is, which shifts the bytes
// after it.
void put_tag(ByteVec& out, std::string_view tag) {
  EXPECT_EQ(tag.size(), 4u) << tag;
  out.insert(out.end(), tag.begin(), tag.end());
}
void put_bytes(ByteVec& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
ByteVec concat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) put_bytes(out, p);
  return out;
}

// Neither reader checks bounds; callers such as parse_sfnt compare sizes first.
uint16_t get_u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
uint32_t get_u32(std::span<const uint8_t> b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) |
         (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Overwrites four existing bytes and does not grow the vector, so at + 4 must not exceed its size.
void set_u32(ByteVec& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}
// Needs at least four characters; "ttcf" gives 0x74746366.
uint32_t tag_of(std::string_view tag) {
  const ByteVec b(tag.begin(), tag.end());
  return get_u32(b, 0);
}
std::string tag_name(uint32_t tag) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(tag >> (24 - 8 * i));
  return s;
}

uint32_t plain_checksum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  // Byte i lands in the lane given by i % 4, so a short last word acts as zero-padded: 00 00 00 01
  // 02 sums to 0x02000001. The sum wraps at 32 bits.
  for (size_t i = 0; i < bytes.size(); ++i) sum += uint32_t{bytes[i]} << (24 - 8 * (i % 4));
  return sum;
}

ByteVec base128(uint32_t value) {
  ByteVec groups;
  // Seven-bit groups are put in front as they are split off, lowest first. The loop runs at least
  // once, so zero becomes one 0x00 byte.
  do {
    groups.insert(groups.begin(), static_cast<uint8_t>(value & 0x7F));
    value >>= 7;
  } while (value > 0);
  // All but the last group get the continuation bit: 300 is 2 * 128 + 44, giving 0x82 0x2C.
  for (size_t i = 0; i + 1 < groups.size(); ++i) groups[i] |= 0x80;
  return groups;
}

ByteVec uint255(uint16_t value) {
  if (value < 253) return {static_cast<uint8_t>(value)};
  // 253 becomes 255 0, and 505 becomes 255 252. Values 506 to 508 would fit this form as well as
  // the next; the next one is used.
  if (value < 506) return {255, static_cast<uint8_t>(value - 253)};
  if (value < 762) return {254, static_cast<uint8_t>(value - 506)};
  // From 762 on, the value follows in full: 762 is 253 0x02 0xFA.
  return {253, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

ByteVec brotli_compress(std::span<const uint8_t> data) {
  ByteVec out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  // Holds the buffer's capacity going in and the compressed length coming out, to which the buffer
  // is then cut.
  size_t size = out.size();
  const bool ok = BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                        data.size(), data.data(), &size, out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

ByteVec brotli_decompress(std::span<const uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  ByteVec out;
  const uint8_t* next_in = data.data();
  size_t available_in = data.size();
  BrotliDecoderResult result;
  // Each round drains up to 64 KiB. Input that ends early leaves the loop with another result and
  // fails the check below, though the bytes produced so far are returned. Bytes after the end of
  // the Brotli stream are ignored.
  do {
    uint8_t chunk[65536];
    uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in,
                                           &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  EXPECT_EQ(result, BROTLI_DECODER_RESULT_SUCCESS);
  BrotliDecoderDestroyInstance(state);
  return out;
}

ByteVec woff2_stream(std::span<const uint8_t> woff2) {
  woff2::ByteReader reader(woff2);
  const bool read = woff2::read_woff2_directories(reader).ok();
  EXPECT_TRUE(read);
  // The reader stops at the first compressed byte. The rest of the file is passed on, trailer
  // included.
  return read ? brotli_decompress(woff2.subspan(reader.position())) : ByteVec{};
}

namespace {

int known_index(std::string_view tag) {
  for (size_t i = 0; i < woff2::kKnownTags.size(); ++i) {
    if (woff2::kKnownTags[i] == tag_of(tag)) return static_cast<int>(i);
  }
  // 63 is the index that says the tag is spelled out after the flags byte.
  return 63;
}

bool is_glyf_or_loca(std::string_view tag) { return tag == "glyf" || tag == "loca"; }

}  // namespace

ByteVec table_directory_entry(const StoredTable& t) {
  uint8_t flags;
  if (t.flags) {
    flags = *t.flags;
  } else {
    // A plain glyf (index 10) gets version 3 and so 0xCA, while a plain "cvt " (index 8) gets
    // version 0 and so 0x08.
    const int version = is_glyf_or_loca(t.tag) ? (t.transformed ? 0 : 3)
                                               : (t.transformed ? 1 : 0);
    flags = static_cast<uint8_t>((version << 6) | known_index(t.tag));
  }
  ByteVec out = {flags};
  if ((flags & 0x3F) == 63) put_tag(out, t.tag);
  const uint32_t stream_length =
      t.stream_length.value_or(static_cast<uint32_t>(t.data.size()));
  const int version = flags >> 6;
  // Worked out again from the flags byte, so that an override decides the layout whatever
  // t.transformed says.
  const bool transformed = is_glyf_or_loca(t.tag) ? version != 3 : version != 0;
  // An untransformed entry has this one length, so there stream_length shows only when orig_length
  // is unset.
  put_bytes(out, base128(t.orig_length.value_or(stream_length)));
  if (transformed) put_bytes(out, base128(stream_length));
  return out;
}

ByteVec collection_directory(uint32_t version, const std::vector<CollectionFont>& fonts) {
  ByteVec out;
  put_u32(out, version);
  // Counts are cut to 16 bits, so 65,535 is the largest that is written faithfully.
  put_bytes(out, uint255(static_cast<uint16_t>(fonts.size())));
  for (const CollectionFont& f : fonts) {
    put_bytes(out, uint255(static_cast<uint16_t>(f.indices.size())));
    put_tag(out, f.flavor);
    for (uint16_t i : f.indices) put_bytes(out, uint255(i));
  }
  return out;
}

// Always 48 bytes. Both the file length and the compressed size start as zero; build_woff2 fills
// in the length alone.
ByteVec woff2_header(uint32_t flavor, uint16_t num_tables, uint32_t total_sfnt_size) {
  ByteVec out;
  put_tag(out, "wOF2");
  put_u32(out, flavor);
  put_u32(out, 0);  // length
  put_u16(out, num_tables);
  put_u16(out, 0);  // reserved
  put_u32(out, total_sfnt_size);
  put_u32(out, 0);  // totalCompressedSize
  put_u16(out, 1);  // majorVersion
  put_u16(out, 0);  // minorVersion
  for (int i = 0; i < 5; ++i) put_u32(out, 0);  // metadata, private data
  return out;
}

ByteVec build_woff2(const Woff2Recipe& recipe) {
  ByteVec stream;
  ByteVec directory;
  // One loop fills both parts, because a table's place in the stream follows from its place in the
  // directory.
  for (const StoredTable& t : recipe.tables) {
    put_bytes(directory, table_directory_entry(t));
    put_bytes(stream, t.data);
  }
  const uint16_t num_tables =
      recipe.num_tables.value_or(static_cast<uint16_t>(recipe.tables.size()));
  ByteVec out = woff2_header(recipe.flavor, num_tables,
                             recipe.total_sfnt_size.value_or(
                                 static_cast<uint32_t>(12 + 16 * num_tables + stream.size())));
  put_bytes(out, directory);
  if (recipe.flavor == tag_of("ttcf")) {
    put_bytes(out, collection_directory(recipe.collection_version, recipe.fonts));
  }
  put_bytes(out, recipe.compressed ? *recipe.compressed : brotli_compress(stream));
  put_bytes(out, recipe.trailer);
  // Must come last, since the length at offset 8 counts the trailer too.
  set_u32(out, 8, static_cast<uint32_t>(out.size()));
  return out;
}

ByteVec minimal_head(uint32_t adjustment) {
  ByteVec head;
  put_u32(head, 0x00010000);  // version
  put_u32(head, 0x00010000);  // fontRevision
  put_u32(head, adjustment);  // checkSumAdjustment
  put_u32(head, 0x5F0F3CF5);  // magicNumber
  put_u16(head, 0x000B);      // flags
  put_u16(head, 1000);        // unitsPerEm
  for (int i = 0; i < 4; ++i) put_u32(head, 0);  // created, modified
  for (int i = 0; i < 4; ++i) put_u16(head, 0);  // bounding box
  put_u16(head, 0);  // macStyle
  put_u16(head, 8);  // lowestRecPPEM
  put_u16(head, 2);  // fontDirectionHint
  put_u16(head, 0);  // indexToLocFormat
  put_u16(head, 0);  // glyphDataFormat
  return head;
}

// Gives the first record with the tag, or null. The pointer is into this object's records and dies
// with them.
const ParsedRecord* ParsedSfnt::find(std::string_view tag) const {
  for (const ParsedRecord& r : records) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

ParsedSfnt parse_sfnt(std::span<const uint8_t> file, size_t at) {
  ParsedSfnt s;
  if (file.size() < at + 12) {
    ADD_FAILURE() << "no room for an offset table at " << at;
    return s;
  }
  s.version = get_u32(file, at);
  s.numTables = get_u16(file, at + 4);
  s.searchRange = get_u16(file, at + 6);
  s.entrySelector = get_u16(file, at + 8);
  s.rangeShift = get_u16(file, at + 10);
  // Three tables need 12 + 48 = 60 bytes from the start of the table. On failure the header fields
  // stay filled in and the records stay empty.
  if (file.size() < at + 12 + 16 * size_t{s.numTables}) {
    ADD_FAILURE() << "table records overrun the file";
    return s;
  }
  for (size_t i = 0; i < s.numTables; ++i) {
    const size_t p = at + 12 + 16 * i;
    s.records.push_back({tag_name(get_u32(file, p)), get_u32(file, p + 4),
                         get_u32(file, p + 8), get_u32(file, p + 12)});
  }
  return s;
}

std::span<const uint8_t> table_data(std::span<const uint8_t> file, const ParsedRecord& r) {
  // Added in 64 bits, so an offset near 4 GiB cannot wrap round and pass.
  if (uint64_t{r.offset} + r.length > file.size()) {
    ADD_FAILURE() << "table " << r.tag << " lies outside the file";
    return {};
  }
  return file.subspan(r.offset, r.length);
}

namespace {

void set_bits(ByteVec& bits, size_t size, std::initializer_list<uint32_t> glyphs) {
  // Starts from all zeros, so a second call replaces the earlier bits. Each glyph must lie below 8
  // * size, as the write is unchecked.
  bits.assign(size, 0);
  for (uint32_t g : glyphs) bits[g / 8] |= static_cast<uint8_t>(0x80 >> (g % 8));
}

}  // namespace

void TransformedGlyf::set_bbox_bits(std::initializer_list<uint32_t> glyphs) {
  // num_glyphs has to be set first. The size is rounded up to whole 32-bit words: 33 glyphs take 8
  // bytes.
  set_bits(bbox_bitmap, ((num_glyphs + 31) >> 5) << 2, glyphs);
}

void TransformedGlyf::set_overlap_bits(std::initializer_list<uint32_t> glyphs) {
  // Option bit 0 announces the overlap bitmap, which is rounded to bytes: 9 glyphs take 2.
  option_flags |= 1;
  set_bits(overlap_bitmap, (num_glyphs + 7) >> 3, glyphs);
}

ByteVec TransformedGlyf::bytes() const {
  ByteVec bitmap = bbox_bitmap;
  const size_t bitmap_size = ((num_glyphs + 31) >> 5) << 2;
  // A short or unset bitmap is padded, but a longer one is kept, so a test can write an oversized
  // one.
  if (bitmap.size() < bitmap_size) bitmap.resize(bitmap_size, 0);
  ByteVec out;
  put_u16(out, reserved);
  put_u16(out, option_flags);
  put_u16(out, num_glyphs);
  put_u16(out, index_format);
  for (const ByteVec* s : {&n_contour, &n_points, &flags, &glyph, &composite}) {
    put_u32(out, static_cast<uint32_t>(s->size()));
  }
  // The bitmap and the boxes count as one stream. The overlap bitmap and the trailing bytes have
  // no size field and simply follow the seven streams.
  put_u32(out, static_cast<uint32_t>(bitmap.size() + bbox.size()));
  put_u32(out, static_cast<uint32_t>(instruction.size()));
  const ByteVec* parts[] = {&n_contour, &n_points, &flags,       &glyph,          &composite,
                           &bitmap,    &bbox,     &instruction, &overlap_bitmap, &trailing};
  for (const ByteVec* s : parts) {
    put_bytes(out, *s);
  }
  return out;
}

// No box bit is set, so bytes() writes four zero bitmap bytes: 36 header bytes plus 2 + 1 + 3 + 4
// + 4 make the 50.
TransformedGlyf one_glyph() {
  TransformedGlyf t;
  t.num_glyphs = 1;
  t.n_contour = {0x00, 0x01};
  t.n_points = {3};
  t.flags = {0x0B, 0x81, 0x0A};
  t.glyph = {0x64, 0xC8, 0x64, 0x00};  // three points' coordinates, no instructions
  return t;
}

ByteVec one_glyph_rebuilt() {
  // The box 0, 0, 100, 200 is not in the transformed table; the decoder has to compute it from the
  // points.
  return {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0xC8,
          0x00, 0x02, 0x00, 0x00, 0x33, 0x34, 0x23, 0x64, 0x64, 0xC8};
}

namespace {

std::filesystem::path node_modules() {
  return std::filesystem::path(WOFF2_TEST_ROOT) / "node_modules";
}

}  // namespace

std::optional<ByteVec> read_node_module_file(std::string_view relative) {
  std::ifstream in(node_modules() / relative, std::ios::binary);
  // An unreadable file gives nullopt, which differs from an empty file's empty vector.
  if (!in) return std::nullopt;
  return ByteVec(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> list_node_module_dir(std::string_view relative,
                                              std::string_view suffix) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code, a missing directory yields an empty list instead of throwing.
  for (const auto& e : std::filesystem::directory_iterator(node_modules() / relative, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  // Directory order is unspecified, so sorting keeps test runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace woff2_test
