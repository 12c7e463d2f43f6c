#include "encode/encode_woff2.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "base/stable_sort.h"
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

constexpr uint16_t kNoPair = 0xFFFF;

// One table of the WOFF2 directory: an input table, with what the stream
// holds for it. Twelve bytes, since a font may list 65,535 tables of no
// bytes, each of which takes 16 bytes of input.
struct Entry {
  uint32_t table = 0;           // the input table, in Plan::tables
  uint32_t head_at = 0;         // where a head's changed copy lies in Plan::heads
  uint16_t pair = kNoPair;      // the glyf/loca pair this glyf or loca belongs to
  uint8_t version = 0;
  bool long_loca_head = false;  // a head that names long offsets
};

// One glyf/loca pair and its transformed glyf.
struct Pair {
  uint32_t glyf = kNone, loca = kNone;
  uint16_t num_glyphs = 0;
  bool source_long = false;
  bool transformed = false;
  bool long_loca = false;
  uint64_t rebuilt_size = 0;
  GlyfParts parts;
};

struct Plan {
  uint32_t flavor = 0;
  bool collection = false;
  uint32_t collection_version = 0;
  TrivialVector<InputTable> tables;  // the input's table records
  TrivialVector<Entry> entries;
  TrivialVector<Pair*> pairs;  // owned below
  CollectionDirectory fonts;   // each font's entry indices
  Bytes heads;                 // every head as the stream holds it
  ~Plan() {
    for (Pair* p : pairs) delete p;
  }

  const InputTable& table(const Entry& e) const { return tables[e.table]; }
  // The pair of a glyf or loca entry whose glyf is transformed; null for
  // any other entry.
  const Pair* transformed_pair(const Entry& e) const {
    return e.pair != kNoPair && pairs[e.pair]->transformed ? pairs[e.pair] : nullptr;
  }
  // The length the decoder gives the table: a transformed pair's loca is
  // rebuilt for its glyph count and format.
  uint32_t orig_length(const Entry& e) const {
    const Pair* p = transformed_pair(e);
    if (p == nullptr || table(e).tag != kLocaTag) return table(e).length;
    return (uint32_t{p->num_glyphs} + 1) * (p->long_loca ? 4 : 2);
  }
  // The bytes the stream holds for the table.
  uint32_t stream_length(const Entry& e) const {
    const Pair* p = transformed_pair(e);
    if (p == nullptr) return table(e).length;
    return table(e).tag == kGlyfTag ? static_cast<uint32_t>(p->parts.size()) : 0;
  }
};

// The entries of the input's tables, DSIG left out: one per table of a single
// font, one per distinct offset of a collection, each font's indices into
// them in `plan.fonts`.
Result<Done, Failure> make_entries(SfntInput& input, Plan& plan) {
  plan.flavor = input.flavor;
  plan.collection = input.flavor == kCollectionFlavor;
  plan.collection_version = input.collection_version;
  plan.fonts.version = input.collection_version;
  plan.tables.swap(input.tables);
  const TrivialVector<InputTable>& tables = plan.tables;
  // A collection's tables by offset, to find the ones fonts share, and the
  // entry each table became.
  TrivialVector<uint32_t> by_offset;
  TrivialVector<uint16_t> entry_of;
  if (plan.collection) {
    if (!by_offset.resize(tables.size()) || !entry_of.assign(tables.size(), kNoPair)) {
      return Failure::OutOfMemory;
    }
    for (uint32_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
    std::sort(by_offset.begin(), by_offset.end(), [&](uint32_t a, uint32_t b) {
      return tables[a].offset != tables[b].offset ? tables[a].offset < tables[b].offset : a < b;
    });
  }
  // The first font made of each offset table: a later font of the same one
  // lists the same entries, and shares their indices rather than holding a
  // copy.
  constexpr uint16_t kNotMade = 0xFFFF;
  TrivialVector<uint16_t> made;
  if (!made.assign(input.fonts.size(), kNotMade) || !plan.fonts.fonts.reserve(input.font_tables.size())) {
    return Failure::OutOfMemory;
  }
  for (uint32_t f = 0; f < input.font_tables.size(); ++f) {
    const uint16_t d = input.font_tables[f];
    if (made[d] != kNotMade) {
      (void)plan.fonts.fonts.push_back(plan.fonts.fonts[made[d]]);  // reserved above
      continue;
    }
    made[d] = static_cast<uint16_t>(f);
    const InputFont& font = input.fonts[d];
    CollectionFontEntry listed{font.flavor, static_cast<uint32_t>(plan.fonts.tableIndices.size()), 0};
    for (uint32_t t = font.first; t < font.first + font.count; ++t) {
      const InputTable& table = tables[t];
      if (table.tag == kDsigTag) continue;
      uint16_t e = plan.collection ? entry_of[t] : kNoPair;
      if (e == kNoPair) {
        // Fewer than 0xFFFF, so that no index is kNoPair.
        if (plan.entries.size() >= 0xFFFF) return Failure::TooManyTables;
        e = static_cast<uint16_t>(plan.entries.size());
        Entry entry;
        entry.table = t;
        if (!plan.entries.push_back(entry)) return Failure::OutOfMemory;
        if (plan.collection) {
          // Every table at this offset is this entry.
          auto at = std::lower_bound(by_offset.begin(), by_offset.end(), table.offset,
                                     [&](uint32_t i, uint32_t offset) {
                                       return tables[i].offset < offset;
                                     });
          for (; at != by_offset.end() && tables[*at].offset == table.offset; ++at) {
            const InputTable& other = tables[*at];
            if (other.tag == kDsigTag) continue;
            if (other.tag != table.tag || other.length != table.length) {
              return Failure::SharedOffsetMismatch;
            }
            entry_of[*at] = e;
          }
        }
      }
      if (!plan.fonts.tableIndices.push_back(e)) return Failure::OutOfMemory;
      ++listed.count;
    }
    if (plan.collection && listed.count == 0) return Failure::NoTablesInCollectionFont;
    (void)plan.fonts.fonts.push_back(listed);  // reserved above
  }
  return Done{};
}

// Passes over the fonts that share an earlier font's indices, which add
// nothing to what that font gives: the fonts of their own come in order,
// each list after the last, so a repeat starts before the end of those seen.
class RepeatedFonts {
 public:
  bool skip(const CollectionFontEntry& font) {
    if (font.first < end_) return true;
    end_ = uint64_t{font.first} + font.count;
    return false;
  }

 private:
  uint64_t end_ = 0;
};

// Pairs each font's glyf with its loca, reading numGlyphs and the loca format
// from the font's maxp and head; checks every head.
Result<Done, Failure> make_pairs(std::span<const uint8_t> input, Plan& plan) {
  for (Entry& e : plan.entries) {
    if (plan.table(e).tag != kHeadTag) continue;
    if (plan.table(e).length < kHeadMinSize) return Failure::TruncatedHead;
    e.long_loca_head = load_be16(input.data() + plan.table(e).offset + kHeadIndexToLocFormatAt) != 0;
  }
  RepeatedFonts repeated;
  for (const CollectionFontEntry& font : plan.fonts.fonts) {
    if (repeated.skip(font)) continue;
    uint32_t glyf = kNone, loca = kNone, head = kNone, maxp = kNone;
    for (uint16_t i : plan.fonts.indices_of(font)) {
      const Tag tag = plan.table(plan.entries[i]).tag;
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
    if (maxp == kNone || plan.table(plan.entries[maxp]).length < kMaxpNumGlyphsAt + 2) {
      return Failure::MissingMaxp;
    }
    const uint16_t num_glyphs =
        load_be16(input.data() + plan.table(plan.entries[maxp]).offset + kMaxpNumGlyphsAt);
    const bool source_long = plan.entries[head].long_loca_head;

    Entry& g = plan.entries[glyf];
    Entry& l = plan.entries[loca];
    if (g.pair != l.pair) return Failure::SharedGlyfLocaMismatch;
    if (g.pair != kNoPair) {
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
    g.pair = l.pair = static_cast<uint16_t>(plan.pairs.size() - 1);
  }
  return Done{};
}

// Transforms every pair. A pair whose glyph data the transform cannot carry
// is stored as it is where it is the file's only pair, and refused otherwise.
Result<Done, Failure> transform_pairs(std::span<const uint8_t> input, Plan& plan,
                                      EncodeReach& reach) {
  for (Pair* p : plan.pairs) {
    Entry& g = plan.entries[p->glyf];
    Entry& l = plan.entries[p->loca];
    const GlyfSource source{input.subspan(plan.table(g).offset, plan.table(g).length),
                            input.subspan(plan.table(l).offset, plan.table(l).length), p->num_glyphs,
                            p->source_long};
    Result<TransformedGlyf, Failure> t = transform_glyf(source, false, p->parts);
    reach.stream += p->parts.size();
    if (!t && t.error() == Failure::GlyphNotTransformable && plan.pairs.size() == 1) {
      p->parts = GlyfParts{};
      g.version = l.version = kNullTransform;
      continue;
    }
    if (!t) return t.error();
    p->transformed = true;
    p->rebuilt_size = t.value().rebuilt_glyf_size;
    p->long_loca = t.value().long_loca;
    g.version = l.version = 0;
  }
  // A long pair makes every head of its fonts long, and a long head every
  // pair of its fonts, until they agree.
  for (bool changed = true; changed;) {
    changed = false;
    RepeatedFonts repeated;
    for (const CollectionFontEntry& font : plan.fonts.fonts) {
      if (repeated.skip(font)) continue;
      Pair* pair = nullptr;
      bool any_long = false;
      for (uint16_t i : plan.fonts.indices_of(font)) {
        Entry& e = plan.entries[i];
        if (plan.table(e).tag == kGlyfTag && e.pair != kNoPair) pair = plan.pairs[e.pair];
        if (plan.table(e).tag == kHeadTag) any_long = any_long || e.long_loca_head;
      }
      if (pair == nullptr || !pair->transformed) continue;
      any_long = any_long || pair->long_loca;
      if (!any_long) continue;
      changed = changed || !pair->long_loca;
      pair->long_loca = true;
      for (uint16_t i : plan.fonts.indices_of(font)) {
        Entry& e = plan.entries[i];
        if (plan.table(e).tag != kHeadTag || e.long_loca_head) continue;
        e.long_loca_head = true;
        changed = true;
      }
    }
  }
  for (Pair* p : plan.pairs) {
    if (p->transformed) p->parts.set_loca_format(p->long_loca);
  }
  // Every head with bit 11 set, and long offsets where its pairs were widened.
  for (Entry& e : plan.entries) {
    if (plan.table(e).tag != kHeadTag) continue;
    e.head_at = plan.heads.size();
    const uint8_t* p = input.data() + plan.table(e).offset;
    if (!plan.heads.insert(plan.heads.end(), p, p + plan.table(e).length)) return Failure::OutOfMemory;
    reach.stream += plan.table(e).length;
    uint8_t* head = plan.heads.data() + e.head_at;
    // A decoder clears checkSumAdjustment and computes it anew: zeros
    // compress better than the input's value. (Every head is checked to
    // hold at least kHeadMinSize bytes.)
    store_be32(head + kHeadCheckSumAdjustmentAt, 0);
    store_be16(head + kHeadFlagsAt,
               static_cast<uint16_t>(load_be16(head + kHeadFlagsAt) | kHeadFlagLosslessTransform));
    if (e.long_loca_head && load_be16(head + kHeadIndexToLocFormatAt) == 0) {
      store_be16(head + kHeadIndexToLocFormatAt, 1);
    }
  }
  return Done{};
}

// The decoded font's size: its headers, then every table padded to 4 bytes;
// without `with_pairs`, the tables of glyf/loca pairs left out.
uint64_t decoded_size(const Plan& plan, bool with_pairs = true) {
  uint64_t size = 0;
  if (plan.collection) {
    size = 12;
    for (const CollectionFontEntry& font : plan.fonts.fonts) size += 4 + 12 + 16 * uint64_t{font.count};
  } else {
    size = 12 + 16 * uint64_t{plan.entries.size()};
  }
  for (const Entry& e : plan.entries) {
    if (!with_pairs && e.pair != kNoPair) continue;
    const Pair* p = plan.transformed_pair(e);
    const bool rebuilt_glyf = p != nullptr && plan.table(e).tag == kGlyfTag;
    size += padded(rebuilt_glyf ? p->rebuilt_size : plan.orig_length(e));
  }
  return size;
}

// The directory order, which is the stream order, by `order`: the entries
// sorted, each loca then moved right behind its glyf.
Result<TrivialVector<uint16_t>, Failure> stream_order(const Plan& plan, StreamOrder order) {
  TrivialVector<uint16_t> sorted;
  if (!sorted.resize(plan.entries.size())) return Failure::OutOfMemory;
  for (uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<uint16_t>(i);
  const auto& e = plan.entries;
  const auto glyf_rank = [&](uint16_t i) {
    const Tag t = plan.table(e[i]).tag;
    return (t == kGlyfTag || t == kLocaTag) ? 0 : 1;
  };
  switch (order) {
    case StreamOrder::Input:
      break;
    case StreamOrder::Offset:
      stable_sort_in_place(sorted.begin(), sorted.end(),
                       [&](uint16_t a, uint16_t b) { return plan.table(e[a]).offset < plan.table(e[b]).offset; });
      break;
    case StreamOrder::Tag:
      stable_sort_in_place(sorted.begin(), sorted.end(),
                       [&](uint16_t a, uint16_t b) { return plan.table(e[a]).tag < plan.table(e[b]).tag; });
      break;
    case StreamOrder::GlyfFirst:
    case StreamOrder::GlyfLast: {
      const bool first = order == StreamOrder::GlyfFirst;
      stable_sort_in_place(sorted.begin(), sorted.end(), [&](uint16_t a, uint16_t b) {
        const int ra = glyf_rank(a) ^ (first ? 0 : 1), rb = glyf_rank(b) ^ (first ? 0 : 1);
        return ra != rb ? ra < rb : plan.table(e[a]).tag < plan.table(e[b]).tag;
      });
      break;
    }
    case StreamOrder::Size:
      stable_sort_in_place(sorted.begin(), sorted.end(), [&](uint16_t a, uint16_t b) {
        return plan.stream_length(e[a]) < plan.stream_length(e[b]);
      });
      break;
    case StreamOrder::SizeDown:
      stable_sort_in_place(sorted.begin(), sorted.end(), [&](uint16_t a, uint16_t b) {
        return plan.stream_length(e[a]) > plan.stream_length(e[b]);
      });
      break;
  }
  // A single font's tables of one tag keep their directory order, which the
  // decoder's stable sort by tag then gives back: the slots a tag holds are
  // refilled with its entries in input order.
  if (!plan.collection) {
    TrivialVector<uint16_t> slots, entries;
    if (!slots.resize(sorted.size()) || !entries.resize(sorted.size())) {
      return Failure::OutOfMemory;
    }
    for (uint32_t k = 0; k < slots.size(); ++k) slots[k] = entries[k] = static_cast<uint16_t>(k);
    stable_sort_in_place(slots.begin(), slots.end(), [&](uint16_t a, uint16_t b) {
      return plan.table(e[sorted[a]]).tag < plan.table(e[sorted[b]]).tag;
    });
    stable_sort_in_place(entries.begin(), entries.end(),
                     [&](uint16_t a, uint16_t b) { return plan.table(e[a]).tag < plan.table(e[b]).tag; });
    for (uint32_t k = 0; k < slots.size(); ++k) sorted[slots[k]] = entries[k];
  }
  TrivialVector<uint16_t> out;
  if (!out.reserve(sorted.size())) return Failure::OutOfMemory;
  for (uint16_t i : sorted) {
    const Entry& x = e[i];
    if (plan.table(x).tag == kLocaTag && x.pair != kNoPair) continue;
    (void)out.push_back(i);
    if (plan.table(x).tag == kGlyfTag && x.pair != kNoPair) (void)out.push_back(static_cast<uint16_t>(plan.pairs[x.pair]->loca));
  }
  return out;
}

// The table data in the given order, handed to Brotli piece by piece:
// transformed glyf tables in their parts, nothing for a transformed loca,
// the changed heads, every other table as the input holds it. Made as it
// is read, since a list of the pieces would take 16 bytes a table.
//
// Where the candidate asks, a meta-block ends between two parts of a
// transformed glyf (and after its last part) once all since the last end
// holds split_min bytes, and, between parts, the part after does too.
class TablePieces final : public PieceSource {
 public:
  TablePieces(std::span<const uint8_t> input, const Plan& plan, std::span<const uint16_t> order,
              const EncodeCandidate& candidate)
      : input_(input), plan_(plan), order_(order), candidate_(candidate) {}

  bool next(std::span<const uint8_t>& piece) override {
    bool glyf_part = false;
    if (!take(piece, glyf_part)) return false;
    ends_ = false;
    if (candidate_.split_glyf && !piece.empty()) {
      const bool inside = glyf_part && after_glyf_part_;
      const bool after = !glyf_part && after_glyf_part_ && candidate_.split_after_glyf;
      ends_ = ((inside && piece.size() >= candidate_.split_min) || after) &&
              run_ >= candidate_.split_min;
      if (ends_) run_ = 0;
      run_ += piece.size();
      after_glyf_part_ = glyf_part;
    }
    return true;
  }
  bool ends_block() const override { return ends_; }

 private:
  bool take(std::span<const uint8_t>& piece, bool& glyf_part) {
    while (at_ < order_.size()) {
      const Entry& e = plan_.entries[order_[at_]];
      if (e.pair != kNoPair && e.version == 0) {
        if (plan_.table(e).tag == kGlyfTag && part_ < GlyfParts::kCount) {
          piece = plan_.pairs[e.pair]->parts[part_++];
          glyf_part = true;
          return true;
        }
        ++at_;
        part_ = 0;
        continue;
      }
      ++at_;
      const InputTable& t = plan_.table(e);
      piece = t.tag == kHeadTag ? std::span<const uint8_t>(plan_.heads.data() + e.head_at, t.length)
                                : input_.subspan(t.offset, t.length);
      return true;
    }
    return false;
  }

  std::span<const uint8_t> input_;
  const Plan& plan_;
  std::span<const uint16_t> order_;
  const EncodeCandidate& candidate_;
  size_t at_ = 0;
  size_t part_ = 0;
  uint64_t run_ = 0;             // bytes since the last meta-block end
  bool after_glyf_part_ = false;  // the last non-empty piece was a glyf part
  bool ends_ = false;
};

// A file of this size or more is written into pages of its own.
constexpr uint64_t kPagedFileFrom = uint64_t{64} << 10;

// The file for one order and one Brotli setting.
Result<Bytes, Failure> write_file(const Plan& plan, std::span<const uint16_t> order,
                                  PieceSource& stream, uint64_t stream_size, uint64_t sfnt_size,
                                  const BrotliSettings& settings, const BrotliAllocator& allocator,
                                  EncodeReach& reach) {
  // Directory indices by entry, for the collection's font lists.
  TrivialVector<uint16_t> position;
  if (!position.resize(plan.entries.size())) return Failure::OutOfMemory;
  for (uint32_t k = 0; k < order.size(); ++k) position[order[k]] = static_cast<uint16_t>(k);

  // Room for the file at its largest, taken before it is written: growing
  // on the heap copies the bytes, which would hold a large file twice (a
  // collection's font lists can be most of it). Of 64 KiB or more it is
  // pages of its own, which cost only as they are written and are given
  // back at the end; where the room cannot be had, the file grows instead.
  Bytes out;
  uint64_t room = kWoff2HeaderSize + 15 * uint64_t{order.size()};
  if (plan.collection) {
    room += 7;
    for (const CollectionFontEntry& font : plan.fonts.fonts) room += 7 + 3 * uint64_t{font.count};
  }
  const uint64_t compressed_room = max_compressed_size(stream_size);
  room += compressed_room;
  if (compressed_room != 0 && room <= SIZE_MAX) {
    const size_t n = static_cast<size_t>(room);
    if (!(n >= kPagedFileFrom && out.reserve_pages(n))) (void)out.reserve(n);
  }
  ByteAppender a(out);
  (void)a.put_zeros(kWoff2HeaderSize);
  for (uint16_t i : order) {
    const Entry& e = plan.entries[i];
    TableDirectoryEntry entry;
    entry.tag = plan.table(e).tag;
    entry.origLength = plan.orig_length(e);
    entry.streamLength = plan.stream_length(e);
    entry.transformVersion = e.version;
    (void)write_table_directory_entry(a, entry);
  }
  if (plan.collection) {
    (void)write_collection_directory(a, plan.fonts, {position.data(), position.size()});
  }
  if (!a.ok()) return Failure::OutOfMemory;

  Result<uint64_t, Failure> compressed =
      compress_stream(stream, stream_size, settings, allocator, out);
  reach.output = std::max<uint64_t>(reach.output, out.size());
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
// gives the same sizes for six times Brotli's memory).
//
// 'max' keeps the smallest of the ways below, chosen one by one over the dev
// fonts as the one that lowered the median most: between them Brotli's
// choices differ enough that each wins for some fonts. Meta-blocks of their
// own for the transformed glyf's parts win for glyph-heavy CJK subsets and
// lose for most other fonts, so only 'max' tries them. Other meta-block
// sizes (besides the large streams' 2^20) and windows other than the
// smallest hardly ever won; 2^16 is kept for icon fonts.
struct MaxWay {
  StreamOrder order;
  bool font_mode = true;
  int block_bits = 0;          // 0: Brotli's own (2^20 for a large stream)
  bool lower_quality = false;  // quality 10 where 11 is asked: a different parse
  bool split_glyf = false;     // meta-blocks ended between the glyf's parts
  bool split_after_glyf = false;
  uint32_t split_min = 0;
};
constexpr MaxWay kMaxWays[] = {
    {StreamOrder::Offset},
    {StreamOrder::Size},
    {StreamOrder::Size, false},
    {StreamOrder::GlyfLast, false},
    {StreamOrder::SizeDown},
    {StreamOrder::GlyfLast},
    {StreamOrder::Size, false, 0, true},
    {StreamOrder::Offset, true, 16},
    {StreamOrder::Size, true, 16},
    {StreamOrder::Offset, true, 0, false, true},
    {StreamOrder::Offset, true, 0, false, true, true, 1024},
    {StreamOrder::Size, true, 0, false, true},
    {StreamOrder::Size, true, 0, false, true, true, 256},
    {StreamOrder::GlyfLast, true, 0, false, true},
};
constexpr size_t kMaxEffortWays = std::size(kMaxWays);
constexpr uint64_t kLargeStream = uint64_t{1} << 20;

std::span<const EncodeCandidate> candidates_for(const EncodeOptions& options, uint64_t stream_size,
                                                EncodeCandidate (&ways)[kMaxEffortWays]) {
  EncodeCandidate base;
  base.order = StreamOrder::Offset;
  base.brotli.quality = options.quality;
  if (stream_size >= kLargeStream) base.brotli.block_bits = 20;
  if (options.effort == EncodeEffort::Default) {
    ways[0] = base;
    return {ways, 1};
  }
  size_t n = 0;
  for (const MaxWay& way : kMaxWays) {
    if (way.lower_quality && options.quality != 11) continue;
    EncodeCandidate c = base;
    c.order = way.order;
    c.brotli.font_mode = way.font_mode;
    if (way.block_bits != 0) c.brotli.block_bits = way.block_bits;
    if (way.lower_quality) c.brotli.quality = 10;
    c.split_glyf = way.split_glyf;
    c.split_after_glyf = way.split_after_glyf;
    c.split_min = way.split_min;
    ways[n++] = c;
  }
  return {ways, n};
}

}  // namespace

Result<Bytes, Failure> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options) {
  EncodeReach reach;
  return encode_woff2(input, options, reach);
}

Result<Bytes, Failure> encode_woff2(std::span<const uint8_t> input, const EncodeOptions& options,
                                    EncodeReach& reach) {
  Result<SfntInput, Failure> read = read_sfnt_input(input);
  if (!read) return read.error();
  Plan plan;
  if (Result<Done, Failure> done = make_entries(read.value(), plan); !done) return done.error();
  read.value().fonts.release();
  if (Result<Done, Failure> done = make_pairs(input, plan); !done) return done.error();
  // Refused before any head is copied or glyf transformed where the other
  // tables alone pass what a decoded font can hold.
  if (decoded_size(plan, false) > kMaxSfntSize) return Failure::EncodedFontTooLarge;
  if (Result<Done, Failure> done = transform_pairs(input, plan, reach); !done) {
    return done.error();
  }
  const uint64_t sfnt_size = decoded_size(plan);
  if (sfnt_size > kMaxSfntSize) return Failure::EncodedFontTooLarge;

  std::span<const EncodeCandidate> candidates = options.candidates;
  EncodeCandidate ways[kMaxEffortWays];
  uint64_t total_stream = 0;
  for (const Entry& e : plan.entries) total_stream += plan.stream_length(e);
  if (candidates.empty()) candidates = candidates_for(options, total_stream, ways);
  // The smallest file of the candidates; the first of equal sizes.
  std::optional<Bytes> best;
  for (const EncodeCandidate& candidate : candidates) {
    Result<TrivialVector<uint16_t>, Failure> order = stream_order(plan, candidate.order);
    if (!order) return order.error();
    const std::span<const uint16_t> o(order.value().data(), order.value().size());
    TablePieces pieces(input, plan, o, candidate);
    uint64_t stream_size = 0;
    for (uint16_t i : o) stream_size += plan.stream_length(plan.entries[i]);
    Result<Bytes, Failure> file = write_file(plan, o, pieces, stream_size, sfnt_size,
                                             candidate.brotli, options.brotli, reach);
    if (!file) return file.error();
    if (!best || file.value().size() < best->size()) best = std::move(file.value());
  }
  return std::move(*best);
}

}  // namespace woff2
