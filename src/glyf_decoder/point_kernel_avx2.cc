// The point kernel for processors with AVX2: eight points a step, one 32-bit
// lane each, whose low half carries x and high half y. This file alone is
// compiled for AVX2; it calls no inline code shared with the rest of the
// core, so none of its instructions can leak into baseline code.

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "glyf_decoder/point_kernel_select.h"
#include "glyf_decoder/point_lanes.h"

namespace woff2 {
namespace avx2_kernel {
namespace {

constexpr size_t kLanes = 8;

// Output flag bits, x in the low and y in the high half of a lane.
constexpr int kShortBits = 0x02 | 0x04 << 16;
constexpr int kSameOrPositiveBits = 0x10 | 0x20 << 16;

struct Tables {
  // The lane code of every flag byte, the off-curve bit ignored, so that
  // the lookup needs no mask.
  alignas(64) uint32_t code[256];
  // Data bytes minus one by flag >> 2 from 16 on; every triplet below 64
  // takes one byte, and every group of four shares its count.
  alignas(16) uint8_t count_minus_one[16];
  // Shuffles that pack four points' x bytes, which stand at bytes 4i and
  // 4i + 1 of a 16-byte half, and the same for y at 4i + 2 and 4i + 3.
  // Indexed by a mask whose bits 0-3 mark the points with a byte to write
  // and bits 4-7 those with two.
  alignas(8) uint64_t pack_x[256];
  alignas(8) uint64_t pack_y[256];
  // The first n bytes set, for the last step of a run.
  alignas(8) uint64_t first_bytes[kLanes + 1];
};

consteval uint64_t pack_shuffle(int mask, int offset) {
  uint64_t shuffle = 0;
  int at = 0;
  for (int i = 0; i < 4; ++i) {
    if (mask & (1 << i)) shuffle |= uint64_t(4 * i + offset) << (8 * at++);
    if (mask & (16 << i)) shuffle |= uint64_t(4 * i + offset + 1) << (8 * at++);
  }
  for (; at < 8; ++at) shuffle |= uint64_t{0x80} << (8 * at);
  return shuffle;
}

consteval Tables make_tables() {
  Tables t{};
  for (int f = 0; f < 256; ++f) t.code[f] = kPointLanes.code[f & 0x7F];
  for (int q = 16; q < 32; ++q) {
    t.count_minus_one[q - 16] = static_cast<uint8_t>(kPointLanes.data_bytes[4 * q] - 1);
  }
  for (int mask = 0; mask < 256; ++mask) {
    t.pack_x[mask] = pack_shuffle(mask, 0);
    t.pack_y[mask] = pack_shuffle(mask, 2);
  }
  for (size_t n = 0; n <= kLanes; ++n) t.first_bytes[n] = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
  return t;
}

consteval bool counts_follow_groups_of_four() {
  for (int i = 0; i < 128; ++i) {
    if (kPointLanes.data_bytes[i] != kPointLanes.data_bytes[i & ~3]) return false;
    if (i < 64 && kPointLanes.data_bytes[i] != 1) return false;
  }
  return true;
}
static_assert(counts_follow_groups_of_four(), "the byte counts need a table by flag");

inline constexpr Tables kTables = make_tables();

// The vector constants, read from memory by the instructions that use
// them: built from immediates, they were rebuilt on every step.
struct Constants {
  alignas(16) uint8_t count_group[16];
  alignas(16) uint8_t sixteen[16];
  alignas(16) uint8_t one[16];
  // Byte k of lane i picks byte i of a 16-byte vector, within each half.
  alignas(32) uint32_t spread[8];
  // A point's first data byte becomes its lane's top byte: a big-endian word.
  alignas(32) uint32_t big_endian[8];
  alignas(32) uint32_t bits_mask[8];
  alignas(32) uint32_t lane_bits[8];
  alignas(32) uint32_t delta_mask[8];
  alignas(32) uint32_t short_bits[8];
  alignas(32) uint32_t same_bits[8];
  // Byte 0 of each lane to the first four bytes of its half, then both
  // halves' to the first eight bytes.
  alignas(32) uint8_t lane_low_bytes[32];
  alignas(32) uint32_t halves_first[8];
  alignas(32) uint8_t swap_bytes[32];
  // Puts a half's packed masks, x and y of each point in turn, x's first.
  alignas(32) uint8_t axis_order[32];
  alignas(32) uint32_t last_lane[8];
};

consteval Constants make_constants() {
  Constants c{};
  for (int i = 0; i < 16; ++i) {
    c.count_group[i] = 0x1F;
    c.sixteen[i] = 16;
    c.one[i] = 1;
  }
  for (int i = 0; i < 8; ++i) {
    c.spread[i] = 0x01010101u * static_cast<uint32_t>(i);
    c.big_endian[i] = 0x00010203;
    c.bits_mask[i] = 0x1C;
    c.lane_bits[i] = 32;
    c.delta_mask[i] = 0x07FF07FF;
    c.short_bits[i] = kShortBits;
    c.same_bits[i] = kSameOrPositiveBits;
    c.halves_first[i] = i == 0 ? 0 : i == 1 ? 4 : 1;
    c.last_lane[i] = kLanes - 1;
  }
  for (int i = 0; i < 32; ++i) {
    const int k = i % 16;
    c.lane_low_bytes[i] = k < 4 ? static_cast<uint8_t>(4 * k) : 0x80;
    c.swap_bytes[i] = static_cast<uint8_t>(k ^ 1);
    c.axis_order[i] = static_cast<uint8_t>(k < 8 ? 2 * k : 2 * (k - 8) + 1);
  }
  return c;
}

inline constexpr Constants kConstants = make_constants();

inline __m256i load(const uint32_t (&v)[8]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}
inline __m256i load(const uint8_t (&v)[32]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}
inline __m128i load(const uint8_t (&v)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

// The first n (below 8) bytes at p, and back; the rest of the value is zero.
inline uint64_t load_first(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  size_t at = 0;
  if (n & 4) {
    uint32_t t;
    std::memcpy(&t, p, 4);
    v = t;
    at = 4;
  }
  if (n & 2) {
    uint16_t t;
    std::memcpy(&t, p + at, 2);
    v |= uint64_t{t} << (8 * at);
    at += 2;
  }
  if (n & 1) v |= uint64_t{p[at]} << (8 * at);
  return v;
}

inline void store_first(uint8_t* p, uint64_t v, size_t n) {
  size_t at = 0;
  if (n & 4) {
    const uint32_t t = static_cast<uint32_t>(v);
    std::memcpy(p, &t, 4);
    at = 4;
  }
  if (n & 2) {
    const uint16_t t = static_cast<uint16_t>(v >> (8 * at));
    std::memcpy(p + at, &t, 2);
    at += 2;
  }
  if (n & 1) p[at] = static_cast<uint8_t>(v >> (8 * at));
}

// Copies fewer than 32 bytes with at most two loads and stores of a size.
inline void copy_short(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), b);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n > 0) {
    const uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

// Packs the bytes of eight points of one axis, whose halves are in `lanes`,
// by the masks of their two 4-point groups; gives how many there are. Up to
// 16 bytes are stored.
inline unsigned pack_eight(uint8_t* out, __m256i lanes, const uint64_t* table, unsigned low_mask,
                           unsigned high_mask) {
  const __m128i low_shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&table[low_mask]));
  const __m128i high_shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&table[high_mask]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(_mm256_castsi256_si128(lanes), low_shuffle));
  const unsigned low = static_cast<unsigned>(_mm_popcnt_u32(low_mask));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low),
                   _mm_shuffle_epi8(_mm256_extracti128_si256(lanes, 1), high_shuffle));
  return low + static_cast<unsigned>(_mm_popcnt_u32(high_mask));
}

// A step's points as read: their flag bytes, their deltas and the data
// bytes they take.
struct Fetched {
  __m128i in;
  __m256i delta;
  size_t total;
};

template <bool kBox>
bool decode_run(const PointRun& given, PointState& state, PointRunSizes& sizes) {
  // A copy the stores through the output pointers cannot alias, so that its
  // fields stay in registers.
  const PointRun run = given;
  // The constants through a pointer the compiler cannot see through, so
  // that it loads them rather than rebuilding them from immediates.
  const Constants* constants = &kConstants;
  __asm__("" : "+r"(constants));
  const Constants& k = *constants;
  const __m256i zero = _mm256_setzero_si256();

  // The absolute coordinates after the last point, in every lane, and the
  // range so far, both packed like the deltas.
  __m256i position = zero, low = zero, high = zero;
  if constexpr (kBox) {
    const PackedPointState packed = pack_point_state(state);
    position = _mm256_set1_epi32(packed.position);
    low = _mm256_set1_epi32(packed.low);
    high = _mm256_set1_epi32(packed.high);
  }

  size_t base = 0, used = 0;
  uint8_t* xp = run.x_out;
  uint8_t* yp = run.y_out;
  uint8_t* const x_end = run.x_out + 2 * run.count;
  uint8_t* const y_end = run.y_out + 2 * run.count;
  __m128i flag_bytes = _mm_setzero_si128();
  // The extra bits of a point's flag, chosen by its off-curve bit.
  const __m128i extra = _mm_set1_epi8(static_cast<char>(run.extra_flags));
  const __m128i on_curve_extra = _mm_set1_epi8(static_cast<char>(run.extra_flags | 1));

  // A step of up to eight points is fetched, then encoded, so that the
  // full steps can fetch the next while they encode one: the loads, lookups
  // and deltas of a step then wait on nothing the step before computes, and
  // the processor's window holds more of the work that can go ahead.
  //
  // Fetches the points whose flag bytes are at `in_flags` (eight readable,
  // those past `n` zero) and whose data is at `at` (32 readable bytes).
  const auto fetch = [&](const uint8_t* in_flags, size_t n, const uint8_t* at, bool full)
      __attribute__((always_inline)) {
    Fetched f;
    const __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in_flags));
    f.in = in;

    // Each point's data offset: a prefix sum of the byte counts by a
    // multiply in each half, which the lanes past the run do not add to.
    const __m128i group = _mm_and_si128(_mm_srli_epi16(in, 2), load(k.count_group));
    __m128i counts = _mm_add_epi8(
        _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kTables.count_minus_one)),
                         _mm_sub_epi8(group, load(k.sixteen))),
        load(k.one));
    if (!full) {
      counts = _mm_and_si128(
          counts, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kTables.first_bytes[n])));
    }
    const uint64_t c = static_cast<uint64_t>(_mm_cvtsi128_si64(counts));
    const uint32_t c_low = static_cast<uint32_t>(c), c_high = static_cast<uint32_t>(c >> 32);
    const uint32_t ends_low = c_low * 0x01010101u, ends_high = c_high * 0x01010101u;
    const uint32_t fifth = ends_low >> 24;
    f.total = fifth + (ends_high >> 24);
    // Starts relative to the first point of their half.
    const uint64_t relative = (ends_low - c_low) | static_cast<uint64_t>(ends_high - c_high) << 32;

    // Points 0-3 lie in the 16 bytes at their step's data, points 4-7 in the
    // 16 bytes at point 4's; a point's first byte becomes its lane's top
    // byte, a big-endian word.
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + fifth)), 1);
    const __m256i picks = _mm256_add_epi8(
        _mm256_shuffle_epi8(_mm256_set1_epi64x(static_cast<int64_t>(relative)), load(k.spread)),
        load(k.big_endian));
    const __m256i words = _mm256_shuffle_epi8(window, picks);

    // Eight scalar loads build the codes faster than a gather does on many
    // AVX2 processors.
    const uint32_t* codes = kTables.code;
    const auto code_of = [&](int i) { return static_cast<int>(codes[in_flags[i]]); };
    const __m256i code = _mm256_setr_epi32(code_of(0), code_of(1), code_of(2), code_of(3),
                                           code_of(4), code_of(5), code_of(6), code_of(7));

    // x is the top x_bits of the word, y the y_bits below them; a part of 0
    // bits is shifted out entirely. The code's sign in each half negates.
    const __m256i bits_mask = load(k.bits_mask);
    const __m256i lane_bits = load(k.lane_bits);
    const __m256i x_bits = _mm256_and_si256(_mm256_srli_epi32(code, 9), bits_mask);
    const __m256i y_bits = _mm256_and_si256(_mm256_srli_epi32(code, 25), bits_mask);
    const __m256i x_part = _mm256_srlv_epi32(words, _mm256_sub_epi32(lane_bits, x_bits));
    const __m256i y_part =
        _mm256_srlv_epi32(_mm256_sllv_epi32(words, x_bits), _mm256_sub_epi32(lane_bits, y_bits));
    f.delta =
        _mm256_sign_epi16(_mm256_add_epi16(_mm256_or_si256(x_part, _mm256_slli_epi32(y_part, 16)),
                                           _mm256_and_si256(code, load(k.delta_mask))),
                          code);
    // Lanes past the run move nothing and write nothing.
    if (!full) {
      f.delta = _mm256_and_si256(
          f.delta, _mm256_cvtepi8_epi32(
                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kTables.first_bytes[n]))));
    }
    return f;
  };

  // Encodes fetched points: their flag bytes to `flag_bytes`, their
  // coordinate halves as written to `coordinate` and the pack masks of
  // each axis and half to `masks`; moves the box. Writes nothing.
  const auto encode = [&](const Fetched& f, __m256i& coordinate, uint32_t& masks)
      __attribute__((always_inline)) {
    const __m256i delta = f.delta;
    // A delta of 0 writes nothing, one of 1 to 255 either way its
    // magnitude's byte, any other its two bytes big-endian.
    const __m256i is_zero = _mm256_cmpeq_epi16(delta, zero);
    const __m256i magnitude = _mm256_abs_epi16(delta);
    const __m256i one_byte = _mm256_cmpeq_epi16(_mm256_srli_epi16(magnitude, 8), zero);
    const __m256i is_short = _mm256_andnot_si256(is_zero, one_byte);
    const __m256i same = _mm256_andnot_si256(_mm256_srai_epi16(delta, 15), one_byte);
    const __m256i axis_flags = _mm256_or_si256(_mm256_and_si256(is_short, load(k.short_bits)),
                                               _mm256_and_si256(same, load(k.same_bits)));
    const __m256i point_flags = _mm256_or_si256(axis_flags, _mm256_srli_epi32(axis_flags, 16));
    const __m128i axis_bytes = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(point_flags, load(k.lane_low_bytes)), load(k.halves_first)));
    flag_bytes = _mm_or_si128(axis_bytes, _mm_blendv_epi8(on_curve_extra, extra, f.in));

    coordinate =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(delta, load(k.swap_bytes)), magnitude, one_byte);
    // Per half, the zero and one-byte masks of x, then of y, as bytes:
    // their sign bits give the pack masks of each axis and half inverted.
    const __m256i mask_bytes =
        _mm256_shuffle_epi8(_mm256_packs_epi16(is_zero, one_byte), load(k.axis_order));
    masks = ~static_cast<uint32_t>(_mm256_movemask_epi8(mask_bytes));

    if constexpr (kBox) {
      // Absolute coordinates: a prefix sum of the deltas over the lanes,
      // 16-bit wrapping in each half.
      __m256i p = _mm256_add_epi16(delta, _mm256_slli_si256(delta, 4));
      p = _mm256_add_epi16(p, _mm256_slli_si256(p, 8));
      const __m256i last_of_low = _mm256_shuffle_epi32(p, 0xFF);
      p = _mm256_add_epi16(p, _mm256_permute2x128_si256(last_of_low, last_of_low, 0x08));
      p = _mm256_add_epi16(p, position);
      low = _mm256_min_epi16(low, p);
      high = _mm256_max_epi16(high, p);
      position = _mm256_permutevar8x32_epi32(p, load(k.last_lane));
    }
  };

  // Full steps, with pointers that advance rather than offsets, for want
  // of registers. A full step has 16 bytes of room at each cursor: at most
  // two bytes a point were written before it. A step whose data runs short
  // is left to the loop below, which fails it.
  {
    const uint8_t* in = run.in_flags;
    const uint8_t* const in_end = run.in_flags + run.count;
    const uint8_t* at = run.data;
    const uint8_t* const at_end = run.data + run.data_size;
    uint8_t* out = run.out_flags;
    const auto can_fetch = [&](const uint8_t* flags, const uint8_t* data) {
      return in_end - flags >= static_cast<ptrdiff_t>(kLanes) && at_end - data >= 32;
    };
    if (can_fetch(in, at)) {
      Fetched current = fetch(in, kLanes, at, true);
      while (current.total <= static_cast<size_t>(at_end - at)) {
        const uint8_t* const next_in = in + kLanes;
        const uint8_t* const next_at = at + current.total;
        const bool more = can_fetch(next_in, next_at);
        Fetched next;
        if (more) next = fetch(next_in, kLanes, next_at, true);
        __m256i coordinate;
        uint32_t masks;
        encode(current, coordinate, masks);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), flag_bytes);
        xp += pack_eight(xp, coordinate, kTables.pack_x, masks & 0xFF, (masks >> 16) & 0xFF);
        yp += pack_eight(yp, coordinate, kTables.pack_y, (masks >> 8) & 0xFF, masks >> 24);
        in = next_in;
        out += kLanes;
        at = next_at;
        if (!more) break;
        current = next;
      }
    }
    base = static_cast<size_t>(in - run.in_flags);
    used = static_cast<size_t>(at - run.data);
  }

  while (base < run.count) {
    const size_t n_left = run.count - base;
    const size_t left = run.data_size - used;
    __m256i coordinate;
    uint32_t masks;
    // The last step of a run, or one near the end of the data: the flags
    // and data are copied where eight and 32 bytes cannot be read, and the
    // output goes through spare room where 16 bytes could pass its end.
    const size_t n = n_left < kLanes ? n_left : kLanes;
    const __m128i previous_flags = flag_bytes;
    alignas(8) uint8_t last_flags[kLanes];
    const uint8_t* in_flags = run.in_flags + base;
    if (n < kLanes) {
      uint64_t v;
      if (run.count >= kLanes) {
        std::memcpy(&v, run.in_flags + run.count - kLanes, 8);
        v >>= 8 * (kLanes - n);
      } else {
        v = load_first(in_flags, n);
      }
      std::memcpy(last_flags, &v, 8);
      in_flags = last_flags;
    }
    const uint8_t* at = run.data + used;
    alignas(16) uint8_t last_data[32];
    if (left < sizeof last_data) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(last_data), zero);
      copy_short(last_data, at, left);
      at = last_data;
    }
    const Fetched f = fetch(in_flags, n, at, n == kLanes);
    if (f.total > left) return false;
    encode(f, coordinate, masks);
    const size_t total = f.total;

    const uint64_t flags = static_cast<uint64_t>(_mm_cvtsi128_si64(flag_bytes));
    if (n == kLanes) {
      std::memcpy(run.out_flags + base, &flags, 8);
    } else if (run.count >= kLanes) {
      // The eight bytes that end the run: the previous step's last ones and
      // this step's.
      const uint64_t before = static_cast<uint64_t>(_mm_cvtsi128_si64(previous_flags));
      const uint64_t merged = before >> (8 * n) | flags << (8 * (kLanes - n));
      std::memcpy(run.out_flags + run.count - kLanes, &merged, 8);
    } else {
      store_first(run.out_flags, flags, n);
    }
    alignas(16) uint8_t spare[16];
    if (x_end - xp >= 16) {
      xp += pack_eight(xp, coordinate, kTables.pack_x, masks & 0xFF, (masks >> 16) & 0xFF);
    } else {
      const unsigned size =
          pack_eight(spare, coordinate, kTables.pack_x, masks & 0xFF, (masks >> 16) & 0xFF);
      copy_short(xp, spare, size);
      xp += size;
    }
    if (y_end - yp >= 16) {
      yp += pack_eight(yp, coordinate, kTables.pack_y, (masks >> 8) & 0xFF, masks >> 24);
    } else {
      const unsigned size =
          pack_eight(spare, coordinate, kTables.pack_y, (masks >> 8) & 0xFF, masks >> 24);
      copy_short(yp, spare, size);
      yp += size;
    }
    base += n;
    used += total;
  }

  if constexpr (kBox) {
    const uint32_t last = static_cast<uint32_t>(_mm256_cvtsi256_si32(position));
    state.x = static_cast<uint16_t>(last);
    state.y = static_cast<uint16_t>(last >> 16);
    // The lanes folded to one, the maximum as the complement of the minimum
    // of the complements, so that one chain of folds serves both: low's
    // halves beside high's first, then within them.
    const __m256i ones = _mm256_set1_epi32(-1);
    const __m256i high_not = _mm256_xor_si256(high, ones);
    __m256i m = _mm256_min_epi16(_mm256_permute2x128_si256(low, high_not, 0x20),
                                 _mm256_permute2x128_si256(low, high_not, 0x31));
    m = _mm256_min_epi16(m, _mm256_shuffle_epi32(m, 0x4E));
    m = _mm256_min_epi16(m, _mm256_shuffle_epi32(m, 0xB1));
    const uint32_t lowest = static_cast<uint32_t>(_mm256_cvtsi256_si32(m));
    const uint32_t highest =
        ~static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(m, 1)));
    unpack_point_range(lowest, highest, state);
  }
  sizes.data_used = used;
  sizes.x_size = static_cast<size_t>(xp - run.x_out);
  sizes.y_size = static_cast<size_t>(yp - run.y_out);
  return true;
}

}  // namespace

// The sum of big-endian words as the baseline sum takes it (base bytes at
// offsets 0 and 2 of a word in the low, 1 and 3 in the high byte of 16-bit
// lanes), 64 bytes a step; a final part is loaded as whole words, masked.
uint32_t sum_words(const uint8_t* p, size_t n) {
  const __m256i low_bytes = _mm256_set1_epi16(0x00FF);
  const __m256i low_half = _mm256_set1_epi32(0xFFFF);
  __m256i total = _mm256_setzero_si256();
  while (n > 0) {
    __m256i even0 = _mm256_setzero_si256(), odd0 = even0, even1 = even0, odd1 = even0;
    // A lane takes one byte a step from each vector, and the two vectors'
    // sums are added before they are widened: 128 steps fit 16 bits.
    size_t steps = std::min<size_t>(n / 64, 128);
    n -= 64 * steps;
    for (; steps > 0; --steps, p += 64) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      even0 = _mm256_add_epi16(even0, _mm256_and_si256(v, low_bytes));
      odd0 = _mm256_add_epi16(odd0, _mm256_srli_epi16(v, 8));
      even1 = _mm256_add_epi16(even1, _mm256_and_si256(w, low_bytes));
      odd1 = _mm256_add_epi16(odd1, _mm256_srli_epi16(w, 8));
    }
    if (n < 64) {
      // The last words, fewer than 16: those past them load as zeros.
      const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
      const int words = static_cast<int>(n / 4);
      const __m256i first = _mm256_cmpgt_epi32(_mm256_set1_epi32(words), index);
      const __m256i second = _mm256_cmpgt_epi32(_mm256_set1_epi32(words - 8), index);
      const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(p), first);
      const __m256i w = _mm256_maskload_epi32(reinterpret_cast<const int*>(p + 32), second);
      even0 = _mm256_add_epi16(even0, _mm256_and_si256(v, low_bytes));
      odd0 = _mm256_add_epi16(odd0, _mm256_srli_epi16(v, 8));
      even1 = _mm256_add_epi16(even1, _mm256_and_si256(w, low_bytes));
      odd1 = _mm256_add_epi16(odd1, _mm256_srli_epi16(w, 8));
      n = 0;
    }
    // Widened before a lane can overflow: in each 32-bit lane the bytes at
    // offset 0 of a word weigh 2^24, at 1 2^16, at 2 2^8 and at 3 one.
    const __m256i even = _mm256_add_epi16(even0, even1);
    const __m256i odd = _mm256_add_epi16(odd0, odd1);
    total = _mm256_add_epi32(total, _mm256_slli_epi32(_mm256_and_si256(even, low_half), 24));
    total = _mm256_add_epi32(total, _mm256_slli_epi32(_mm256_srli_epi32(even, 16), 8));
    total = _mm256_add_epi32(total, _mm256_slli_epi32(_mm256_and_si256(odd, low_half), 16));
    total = _mm256_add_epi32(total, _mm256_srli_epi32(odd, 16));
  }
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

}  // namespace avx2_kernel

bool decode_points_avx2(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return run.compute_box ? avx2_kernel::decode_run<true>(run, state, sizes)
                         : avx2_kernel::decode_run<false>(run, state, sizes);
}

}  // namespace woff2
