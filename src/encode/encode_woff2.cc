#include "encode/encode_woff2.h"

#include <algorithm>
#include <new>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/tag.h"
#include "base/trivial_vector.h"
#include "base/write_cursor.h"
#include "encode/compress_stream.h"
#include "encode/sfnt_input.h"
#include "glyf_encoder/transform_glyf.h"
#include "glyf_format/glyf_constants.h"
#include "woff2/collection_directory/collection_directory.h"
#include "woff2/table_directory/table_directory.h"
#include "woff2/woff2_header.h"

namespace woff2 {

namespace {

using namespace glyf_format;

constexpr Tag kDsigTag = make_tag("DSIG");
constexpr Tag kMaxpTag = make_tag("maxp");
constexpr uint32_t kNone = UINT32_MAX;
constexpr uint8_t kNullTransform = 3;

uint64_t padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// One table of the WOFF2 directory: an input table, with what the stream
// holds for it.
struct Entry {
  InputTable table;
  uint32_t pair = kNone;  // the glyf/loca pair this glyf or loca belongs to
  uint8_t version = 0;
  uint32_t orig_length = 0;
  uint32_t stream_length = 0;
  bool long_loca_head = false;  // a head that names long offsets
  size_t head_at = 0;           // where a head's changed copy lies in Plan::heads
};

// One glyf/loca pair and its transformed glyf.
struct Pair {
  uint32_t glyf = kNone, loca = kNone;
  uint16_t num_glyphs = 0;
  bool source_long = false;
  bool transformed = true;
  bool long_loca = false;
  uint64_t rebuilt_size = 0;
  GlyfParts parts;
};

struct Plan {
  uint32_t flavor = 0;
  bool collection = false;
  uint32_t collection_version = 0;
  TrivialVector<Entry> entries;
  TrivialVector<Pair*> pairs;  // owned below
  CollectionDirectory fonts;   // each font's entry indices
  Bytes heads;                 // every head as the stream holds it
  ~Plan() {
    for (Pair* p : pairs) delete p;
  }
};

// The entries of the input's tables, DSIG left out: one per table of a single
// font, one per distinct offset of a collection, each font's indices into
// them in `plan.fonts`.
Result<Done, Failure> make_entries(const SfntInput& input, Plan& plan) {
  plan.flavor = input.flavor;
  plan.collection = input.flavor == kCollectionFlavor;
  plan.collection_version = input.collection_version;
  plan.fonts.version = input.collection_version;
  // Collection tables by offset, to find the ones fonts share.
  TrivialVector<uint32_t> by_offset;
  if (plan.collection) {
    if (!by_offset.resize(input.tables.size())) return Failure::OutOfMemory;
    for (uint32_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
    std::stable_sort(by_offset.begin(), by_offset.end(), [&](uint32_t a, uint32_t b) {
      return input.tables[a].offset < input.tables[b].offset;
    });
  }
  TrivialVector<uint32_t> entry_of;
  if (!entry_of.assign(input.tables.size(), kNone)) return Failure::OutOfMemory;
  TrivialVector<uint16_t> indices;
  for (const InputFont& font : input.fonts) {
    indices.clear();
    for (uint32_t t = font.first; t < font.first + font.count; ++t) {
      const InputTable& table = input.tables[t];
      if (table.tag == kDsigTag) continue;
      if (entry_of[t] == kNone) {
        if (plan.entries.size() >= 0xFFFF) return Failure::TooManyTables;
        const uint32_t e = static_cast<uint32_t>(plan.entries.size());
        Entry entry;
        entry.table = table;
        entry.orig_length = entry.stream_length = table.length;
        if (!plan.entries.push_back(entry)) return Failure::OutOfMemory;
        entry_of[t] = e;
        if (plan.collection) {
          // Every table at this offset is this entry.
          auto at = std::lower_bound(by_offset.begin(), by_offset.end(), table.offset,
                                     [&](uint32_t i, uint32_t offset) {
                                       return input.tables[i].offset < offset;
                                     });
          for (; at != by_offset.end() && input.tables[*at].offset == table.offset; ++at) {
            const InputTable& other = input.tables[*at];
            if (other.tag == kDsigTag) continue;
            if (other.tag != table.tag || other.length != table.length) {
              return Failure::SharedOffsetMismatch;
            }
            entry_of[*at] = e;
          }
        }
      }
      if (!indices.push_back(static_cast<uint16_t>(entry_of[t]))) return Failure::OutOfMemory;
    }
    if (plan.collection && indices.empty()) return Failure::NoTablesInCollectionFont;
    if (!plan.fonts.add_font(font.flavor, {indices.data(), indices.size()})) {
      return Failure::OutOfMemory;
    }
  }
  return Done{};
}

// Pairs each font's glyf with its loca, reading numGlyphs and the loca format
// from the font's maxp and head; checks every head.
Result<Done, Failure> make_pairs(std::span<const uint8_t> input, Plan& plan) {
  for (Entry& e : plan.entries) {
    if (e.table.tag != kHeadTag) continue;
    if (e.table.length < kHeadMinSize) return Failure::TruncatedHead;
    e.long_loca_head = load_be16(input.data() + e.table.offset + kHeadIndexToLocFormatAt) != 0;
  }
  for (const CollectionFontEntry& font : plan.fonts.fonts) {
    uint32_t glyf = kNone, loca = kNone, head = kNone, maxp = kNone;
    for (uint16_t i : plan.fonts.indices_of(font)) {
      const Tag tag = plan.entries[i].table.tag;
      uint32_t* slot = tag == kGlyfTag   ? &glyf
                       : tag == kLocaTag ? &loca
                       : tag == kHeadTag ? &head
                       : tag == kMaxpTag ? &maxp
                                         : nullptr;
      if (slot == nullptr) continue;
      if (*slot != kNone && (tag == kGlyfTag || tag == kLocaTag)) return Failure::GlyfWithoutLoca;
      // The first head and maxp a font lists give its loca format and glyph count.
      if (*slot == kNone) *slot = i;
    }
    if (!plan.collection && head == kNone) return Failure::MissingHead;
    if (glyf == kNone && loca == kNone) continue;
    if (glyf == kNone || loca == kNone) return Failure::GlyfWithoutLoca;
    if (head == kNone) return Failure::MissingHead;
    if (maxp == kNone || plan.entries[maxp].table.length < kMaxpNumGlyphsAt + 2) {
      return Failure::MissingMaxp;
    }
    const uint16_t num_glyphs =
        load_be16(input.data() + plan.entries[maxp].table.offset + kMaxpNumGlyphsAt);
    const bool source_long = plan.entries[head].long_loca_head;

    Entry& g = plan.entries[glyf];
    Entry& l = plan.entries[loca];
    if (g.pair != l.pair) return Failure::SharedGlyfLocaMismatch;
    if (g.pair != kNone) {
      const Pair& p = *plan.pairs[g.pair];
      if (p.num_glyphs != num_glyphs || p.source_long != source_long) {
        return Failure::SharedGlyfDisagrees;
      }
      continue;
    }
    Pair* p = new (std::nothrow) Pair;
    if (p == nullptr || !plan.pairs.push_back(p)) {
      delete p;
      return Failure::OutOfMemory;
    }
    p->glyf = glyf;
    p->loca = loca;
    p->num_glyphs = num_glyphs;
    p->source_long = source_long;
    g.pair = l.pair = static_cast<uint32_t>(plan.pairs.size() - 1);
  }
  return Done{};
}

// Transforms every pair. A pair whose glyph data the transform cannot carry
// is stored as it is where it is the file's only pair, and refused otherwise.
Result<Done, Failure> transform_pairs(std::span<const uint8_t> input, Plan& plan) {
  for (Pair* p : plan.pairs) {
    Entry& g = plan.entries[p->glyf];
    Entry& l = plan.entries[p->loca];
    const GlyfSource source{input.subspan(g.table.offset, g.table.length),
                            input.subspan(l.table.offset, l.table.length), p->num_glyphs,
                            p->source_long};
    Result<TransformedGlyf, Failure> t = transform_glyf(source, false, p->parts);
    if (!t && t.error() == Failure::GlyphNotTransformable && plan.pairs.size() == 1) {
      p->transformed = false;
      p->parts = GlyfParts{};
      g.version = l.version = kNullTransform;
      continue;
    }
    if (!t) return t.error();
    p->rebuilt_size = t.value().rebuilt_glyf_size;
    p->long_loca = t.value().long_loca;
    g.version = l.version = 0;
    g.stream_length = static_cast<uint32_t>(p->parts.size());
    l.stream_length = 0;
  }
  // A long pair makes every head of its fonts long, and a long head every
  // pair of its fonts, until they agree.
  for (bool changed = true; changed;) {
    changed = false;
    for (const CollectionFontEntry& font : plan.fonts.fonts) {
      Pair* pair = nullptr;
      bool any_long = false;
      for (uint16_t i : plan.fonts.indices_of(font)) {
        Entry& e = plan.entries[i];
        if (e.table.tag == kGlyfTag && e.pair != kNone) pair = plan.pairs[e.pair];
        if (e.table.tag == kHeadTag) any_long = any_long || e.long_loca_head;
      }
      if (pair == nullptr || !pair->transformed) continue;
      any_long = any_long || pair->long_loca;
      if (!any_long) continue;
      changed = changed || !pair->long_loca;
      pair->long_loca = true;
      for (uint16_t i : plan.fonts.indices_of(font)) {
        Entry& e = plan.entries[i];
        if (e.table.tag != kHeadTag || e.long_loca_head) continue;
        e.long_loca_head = true;
        changed = true;
      }
    }
  }
  for (Pair* p : plan.pairs) {
    if (!p->transformed) continue;
    p->parts.set_loca_format(p->long_loca);
    Entry& l = plan.entries[p->loca];
    l.orig_length = (uint32_t{p->num_glyphs} + 1) * (p->long_loca ? 4 : 2);
  }
  // Every head with bit 11 set, and long offsets where its pairs were widened.
  for (Entry& e : plan.entries) {
    if (e.table.tag != kHeadTag) continue;
    e.head_at = plan.heads.size();
    const uint8_t* p = input.data() + e.table.offset;
    if (!plan.heads.insert(plan.heads.end(), p, p + e.table.length)) return Failure::OutOfMemory;
    uint8_t* head = plan.heads.data() + e.head_at;
    store_be16(head + kHeadFlagsAt,
               static_cast<uint16_t>(load_be16(head + kHeadFlagsAt) | kHeadFlagLosslessTransform));
    if (e.long_loca_head && load_be16(head + kHeadIndexToLocFormatAt) == 0) {
      store_be16(head + kHeadIndexToLocFormatAt, 1);
    }
  }
  return Done{};
}

// The decoded font's size: its headers, then every table padded to 4 bytes.
uint64_t decoded_size(const Plan& plan) {
  uint64_t size = 0;
  if (plan.collection) {
    size = 12;
    for (const CollectionFontEntry& font : plan.fonts.fonts) size += 4 + 12 + 16 * uint64_t{font.count};
  } else {
    size = 12 + 16 * uint64_t{plan.entries.size()};
  }
  for (const Entry& e : plan.entries) {
    const bool rebuilt_glyf = e.table.tag == kGlyfTag && e.pair != kNone && e.version == 0;
    size += padded(rebuilt_glyf ? plan.pairs[e.pair]->rebuilt_size : e.orig_length);
  }
  return size;
}

// The directory order, which is the stream order, by `order`: the entries
// sorted, each loca then moved right behind its glyf.
Result<TrivialVector<uint32_t>, Failure> stream_order(const Plan& plan, StreamOrder order) {
  TrivialVector<uint32_t> sorted;
  if (!sorted.resize(plan.entries.size())) return Failure::OutOfMemory;
  for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  const auto& e = plan.entries;
  const auto glyf_rank = [&](uint32_t i) {
    const Tag t = e[i].table.tag;
    return (t == kGlyfTag || t == kLocaTag) ? 0 : 1;
  };
  switch (order) {
    case StreamOrder::Input:
      break;
    case StreamOrder::Offset:
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](uint32_t a, uint32_t b) { return e[a].table.offset < e[b].table.offset; });
      break;
    case StreamOrder::Tag:
      std::stable_sort(sorted.begin(), sorted.end(),
                       [&](uint32_t a, uint32_t b) { return e[a].table.tag < e[b].table.tag; });
      break;
    case StreamOrder::GlyfFirst:
    case StreamOrder::GlyfLast: {
      const bool first = order == StreamOrder::GlyfFirst;
      std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
        const int ra = glyf_rank(a) ^ (first ? 0 : 1), rb = glyf_rank(b) ^ (first ? 0 : 1);
        return ra != rb ? ra < rb : e[a].table.tag < e[b].table.tag;
      });
      break;
    }
    case StreamOrder::Size:
      std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
        return e[a].stream_length < e[b].stream_length;
      });
      break;
    case StreamOrder::SizeDown:
      std::stable_sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
        return e[a].stream_length > e[b].stream_length;
      });
      break;
  }
  // A single font's tables of one tag keep their directory order, which the
  // decoder's stable sort by tag then gives back: the slots a tag holds are
  // refilled with its entries in input order.
  if (!plan.collection) {
    TrivialVector<uint32_t> slots, entries;
    if (!slots.resize(sorted.size()) || !entries.resize(sorted.size())) {
      return Failure::OutOfMemory;
    }
    for (uint32_t k = 0; k < slots.size(); ++k) slots[k] = entries[k] = k;
    std::stable_sort(slots.begin(), slots.end(), [&](uint32_t a, uint32_t b) {
      return e[sorted[a]].table.tag < e[sorted[b]].table.tag;
    });
    std::stable_sort(entries.begin(), entries.end(),
                     [&](uint32_t a, uint32_t b) { return e[a].table.tag < e[b].table.tag; });
    for (uint32_t k = 0; k < slots.size(); ++k) sorted[slots[k]] = entries[k];
  }
  TrivialVector<uint32_t> out;
  if (!out.reserve(sorted.size())) return Failure::OutOfMemory;
  for (uint32_t i : sorted) {
    const Entry& x = e[i];
    if (x.table.tag == kLocaTag && x.pair != kNone) continue;
    (void)out.push_back(i);
    if (x.table.tag == kGlyfTag && x.pair != kNone) (void)out.push_back(plan.pairs[x.pair]->loca);
  }
  return out;
}

// The table data in the given order, as pieces that follow each other:
// transformed glyf tables in their parts, nothing for a transformed loca,
// the changed heads, every other table as the input holds it.
using Pieces = TrivialVector<std::span<const uint8_t>>;
Result<Pieces, Failure> stream_pieces(std::span<const uint8_t> input, const Plan& plan,
                                      std::span<const uint32_t> order) {
  Pieces pieces;
  for (uint32_t i : order) {
    const Entry& e = plan.entries[i];
    if (e.pair != kNone && e.version == 0) {
      if (e.table.tag == kGlyfTag) {
        const GlyfParts& parts = plan.pairs[e.pair]->parts;
        for (size_t k = 0; k < GlyfParts::kCount; ++k) {
          if (!parts[k].empty() && !pieces.push_back(parts[k])) return Failure::OutOfMemory;
        }
      }
      continue;
    }
    const std::span<const uint8_t> bytes =
        e.table.tag == kHeadTag ? std::span<const uint8_t>(plan.heads.data() + e.head_at, e.table.length)
                                : input.subspan(e.table.offset, e.table.length);
    if (!pieces.push_back(bytes)) return Failure::OutOfMemory;
  }
  return pieces;
}

// The file for one order and one Brotli setting.
Result<Bytes, Failure> write_file(const Plan& plan, std::span<const uint32_t> order,
                                  std::span<const std::span<const uint8_t>> stream,
                                  uint64_t stream_size, uint64_t sfnt_size,
                                  const BrotliSettings& settings, const BrotliAllocator& allocator) {
  // Directory indices by entry, for the collection's font lists.
  TrivialVector<uint16_t> position;
  if (!position.resize(plan.entries.size())) return Failure::OutOfMemory;
  for (uint32_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<uint16_t>(k);

  Bytes out;
  ByteAppender a(out);
  (void)a.put_zeros(kWoff2HeaderSize);
  for (uint32_t i : order) {
    const Entry& e = plan.entries[i];
    TableDirectoryEntry entry;
    entry.tag = e.table.tag;
    entry.origLength = e.orig_length;
    entry.streamLength = e.stream_length;
    entry.transformVersion = e.version;
    (void)write_table_directory_entry(a, entry);
  }
  if (plan.collection) {
    CollectionDirectory fonts;
    fonts.version = plan.collection_version;
    TrivialVector<uint16_t> indices;
    for (const CollectionFontEntry& font : plan.fonts.fonts) {
      indices.clear();
      for (uint16_t i : plan.fonts.indices_of(font)) (void)indices.push_back(position[i]);
      if (indices.size() != font.count ||
          !fonts.add_font(font.flavor, {indices.data(), indices.size()})) {
        return Failure::OutOfMemory;
      }
    }
    (void)write_collection_directory(a, fonts);
  }
  if (!a.ok()) return Failure::OutOfMemory;

  Result<uint64_t, Failure> compressed = compress_stream(stream, settings, allocator, out);
  if (!compressed) return compressed.error();
  // What the decoder would refuse as too large is refused here.
  const uint64_t limit = std::min(expansion_limit(out.size()), kMaxSfntSize);
  if (out.size() > 0xFFFFFFFF || sfnt_size > limit || stream_size > limit) {
    return Failure::EncodedFontTooLarge;
  }

  Woff2Header h;
  h.flavor = plan.flavor;
  h.length = static_cast<uint32_t>(out.size());
  h.numTables = static_cast<uint16_t>(order.size());
  h.totalSfntSize = static_cast<uint32_t>(sfnt_size);
  h.totalCompressedSize = static_cast<uint32_t>(compressed.value());
  h.majorVersion = 1;
  h.minorVersion = 0;
  WriteCursor cursor({out.data(), kWoff2HeaderSize});
  (void)write_woff2_header(cursor, h);
  out.shrink_to_fit();
  return out;
}

// The ways `effort` names. The default is one Brotli pass in font mode over
// the tables in the order they lie in the input, so that a font the decoder
// wrote decodes back to the same bytes; a stream of 1 MiB or more is cut
// into meta-blocks of at most 2^20 bytes instead of Brotli's 2^18, which
// keeps large fonts from growing past the size of mature encoders (2^24
// gives the same sizes for six times Brotli's memory). 'max' tries four
// orders (the input's, by size up and down, glyf last) with meta-blocks of
// Brotli's size, 2^16 and 2^20 bytes, keeping the smallest.
constexpr size_t kMaxEffortWays = 12;
constexpr uint64_t kLargeStream = uint64_t{1} << 20;

std::span<const EncodeCandidate> candidates_for(const EncodeOptions& options, uint64_t stream_size,
                                                EncodeCandidate (&ways)[kMaxEffortWays]) {
  EncodeCandidate base;
  base.order = StreamOrder::Offset;
  base.brotli.quality = options.quality;
  if (options.effort == EncodeEffort::Default) {
    if (stream_size >= kLargeStream) base.brotli.block_bits = 20;
    ways[0] = base;
    return {ways, 1};
  }
  size_t n = 0;
  for (StreamOrder order : {StreamOrder::Offset, StreamOrder::Size, StreamOrder::SizeDown,
                            StreamOrder::GlyfLast}) {
    for (int block_bits : {0, 16, 20}) {
      EncodeCandidate c = base;
      c.order = order;
      c.brotli.block_bits = block_bits;
      ways[n++] = c;
    }
  }
  return {ways, n};
}

}  // namespace

Result<Bytes, Failure> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options) {
  Result<SfntInput, Failure> read = read_sfnt_input(input);
  if (!read) return read.error();
  Plan plan;
  if (Result<Done, Failure> done = make_entries(read.value(), plan); !done) return done.error();
  read.value().tables.release();
  if (Result<Done, Failure> done = make_pairs(input, plan); !done) return done.error();
  if (Result<Done, Failure> done = transform_pairs(input, plan); !done) return done.error();
  const uint64_t sfnt_size = decoded_size(plan);
  if (sfnt_size > kMaxSfntSize) return Failure::EncodedFontTooLarge;

  std::span<const EncodeCandidate> candidates = options.candidates;
  EncodeCandidate ways[kMaxEffortWays];
  uint64_t total_stream = 0;
  for (const Entry& e : plan.entries) total_stream += e.stream_length;
  if (candidates.empty()) candidates = candidates_for(options, total_stream, ways);
  // The smallest file of the candidates; the first of equal sizes.
  std::optional<Bytes> best;
  for (const EncodeCandidate& candidate : candidates) {
    Result<TrivialVector<uint32_t>, Failure> order = stream_order(plan, candidate.order);
    if (!order) return order.error();
    const std::span<const uint32_t> o(order.value().data(), order.value().size());
    Result<Pieces, Failure> pieces = stream_pieces(input, plan, o);
    if (!pieces) return pieces.error();
    uint64_t stream_size = 0;
    for (uint32_t i : o) stream_size += plan.entries[i].stream_length;
    Result<Bytes, Failure> file =
        write_file(plan, o, {pieces.value().data(), pieces.value().size()}, stream_size,
                   sfnt_size, candidate.brotli, options.brotli);
    if (!file) return file.error();
    if (!best || file.value().size() < best->size()) best = std::move(file.value());
  }
  return std::move(*best);
}

}  // namespace woff2
