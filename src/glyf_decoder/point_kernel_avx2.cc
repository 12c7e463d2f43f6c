// The point kernel for processors with AVX2: eight points a step, one 32-bit
// lane each, whose low half carries x and high half y. This file alone is
// compiled for AVX2; it calls no inline code shared with the rest of the
// core, so none of its instructions can leak into baseline code.

#include <immintrin.h>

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
  // Data bytes minus one by flag >> 2 from 16 on; every triplet below 64
  // takes one byte, and every group of four shares its count.
  alignas(16) uint8_t count_minus_one[16];
  // Shuffles that pack four points' coordinate bytes, which stand at bytes
  // 4i and 4i + 1 of a 16-byte half. Indexed by a mask whose bits 0-3 mark
  // the points with a byte to write and bits 4-7 those with two.
  alignas(8) uint64_t pack[256];
  // The first n bytes set, for the last step of a run.
  alignas(8) uint64_t first_bytes[kLanes + 1];
};

consteval Tables make_tables() {
  Tables t{};
  for (int q = 16; q < 32; ++q) {
    t.count_minus_one[q - 16] = static_cast<uint8_t>(kPointLanes.data_bytes[4 * q] - 1);
  }
  for (int mask = 0; mask < 256; ++mask) {
    uint64_t shuffle = 0;
    int at = 0;
    for (int i = 0; i < 4; ++i) {
      if (mask & (1 << i)) shuffle |= uint64_t(4 * i) << (8 * at++);
      if (mask & (16 << i)) shuffle |= uint64_t(4 * i + 1) << (8 * at++);
    }
    for (; at < 8; ++at) shuffle |= uint64_t{0x80} << (8 * at);
    t.pack[mask] = shuffle;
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

// Packs the coordinate bytes of four points of `half` at `out` (eight bytes
// are stored) and gives how many there are.
inline unsigned pack_four(uint8_t* out, __m128i half, unsigned mask) {
  const __m128i shuffle = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kTables.pack[mask]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(half, shuffle));
  return static_cast<unsigned>(_mm_popcnt_u32(mask));
}

// Packs the bytes of eight points whose halves are in `lanes` and gives how
// many there are; up to 16 bytes are stored.
inline unsigned pack_eight(uint8_t* out, __m256i lanes, unsigned nonzero, unsigned two_bytes) {
  const unsigned low =
      pack_four(out, _mm256_castsi256_si128(lanes), (nonzero & 15) | (two_bytes & 15) << 4);
  return low + pack_four(out + low, _mm256_extracti128_si256(lanes, 1),
                         (nonzero >> 4) | (two_bytes & 0xF0));
}

inline unsigned sign_bits(__m256i v) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}

template <bool kBox>
bool decode_run(const PointRun& given, PointState& state, PointRunSizes& sizes) {
  // A copy the stores through the output pointers cannot alias, so that its
  // fields stay in registers.
  const PointRun run = given;
  const __m128i count_table =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.count_minus_one));
  const __m128i count_group_mask = _mm_set1_epi8(0x1F);
  const __m128i sixteen = _mm_set1_epi8(16);
  const __m128i one_byte = _mm_set1_epi8(1);
  // Byte k of lane i picks byte i of a 16-byte vector, within each half.
  const __m256i spread = _mm256_setr_epi32(0x00000000, 0x01010101, 0x02020202, 0x03030303,
                                           0x04040404, 0x05050505, 0x06060606, 0x07070707);
  // A point's first data byte becomes its lane's top byte: a big-endian word.
  const __m256i big_endian = _mm256_set1_epi32(0x00010203);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i delta_mask = _mm256_set1_epi32(0x07FF07FF);
  const __m256i bits_mask = _mm256_set1_epi32(0x1C);
  const __m256i lane_bits = _mm256_set1_epi32(32);
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i short_limit = _mm256_set1_epi16(255);
  const __m256i short_bits = _mm256_set1_epi32(kShortBits);
  const __m256i same_bits = _mm256_set1_epi32(kSameOrPositiveBits);
  const __m256i off_curve = _mm256_set1_epi32(0x80);
  const __m256i extra = _mm256_set1_epi32(run.extra_flags);
  const __m256i swap_bytes = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  // Byte 0 of each lane to the first four bytes of its half, then both
  // halves' to the first eight bytes.
  const __m256i lane_low_bytes =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i halves_first = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  const __m256i last_lane = _mm256_set1_epi32(kLanes - 1);

  // The absolute coordinates after the last point, in every lane, and the
  // range so far, both packed like the deltas.
  __m256i position = zero, low = zero, high = zero;
  if constexpr (kBox) {
    const PackedPointState packed = pack_point_state(state);
    position = _mm256_set1_epi32(packed.position);
    low = _mm256_set1_epi32(packed.low);
    high = _mm256_set1_epi32(packed.high);
  }

  size_t used = 0;
  uint8_t* xp = run.x_out;
  uint8_t* yp = run.y_out;
  for (size_t base = 0; base < run.count; base += kLanes) {
    const size_t n = run.count - base < kLanes ? run.count - base : kLanes;
    const bool full = n == kLanes;
    const uint8_t* in_flags = run.in_flags + base;
    uint8_t last_flags[kLanes] = {};
    if (!full) {
      std::memcpy(last_flags, in_flags, n);
      in_flags = last_flags;
    }
    const __m128i in = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in_flags));

    // Each point's data offset: a prefix sum of the byte counts, which the
    // lanes past the run do not add to.
    const __m128i group = _mm_and_si128(_mm_srli_epi16(in, 2), count_group_mask);
    __m128i counts =
        _mm_add_epi8(_mm_shuffle_epi8(count_table, _mm_sub_epi8(group, sixteen)), one_byte);
    const __m128i lane_bytes =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kTables.first_bytes[n]));
    counts = _mm_and_si128(counts, lane_bytes);
    __m128i ends = _mm_add_epi8(counts, _mm_slli_epi64(counts, 8));
    ends = _mm_add_epi8(ends, _mm_slli_epi64(ends, 16));
    ends = _mm_add_epi8(ends, _mm_slli_epi64(ends, 32));
    const size_t total = static_cast<uint64_t>(_mm_cvtsi128_si64(ends)) >> 56;
    const size_t left = run.data_size - used;
    if (total > left) return false;
    const __m128i starts = _mm_sub_epi8(ends, counts);

    // Points 0-3 lie in the 16 bytes at their step's data, points 4-7 in the
    // 16 bytes at point 4's; near the end the bytes there are copied first.
    const uint8_t* at = run.data + used;
    uint8_t last_data[32];
    if (left < sizeof last_data) {
      std::memset(last_data, 0, sizeof last_data);
      std::memcpy(last_data, at, left);
      at = last_data;
    }
    const unsigned fifth =
        static_cast<uint8_t>(static_cast<uint64_t>(_mm_cvtsi128_si64(starts)) >> 32);
    const __m256i window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + fifth)), 1);
    const __m128i relative =
        _mm_sub_epi8(starts, _mm_set_epi32(0, 0, static_cast<int>(fifth * 0x01010101u), 0));
    const __m256i picks = _mm256_add_epi8(
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(relative), spread), big_endian);
    const __m256i words = _mm256_shuffle_epi8(window, picks);

    const __m256i flags = _mm256_cvtepu8_epi32(in);
    // Eight scalar loads build the codes faster than a gather does on many
    // AVX2 processors.
    const uint32_t* codes = kPointLanes.code;
    const auto code_of = [&](int i) { return static_cast<int>(codes[in_flags[i] & 0x7F]); };
    const __m256i code = _mm256_setr_epi32(code_of(0), code_of(1), code_of(2), code_of(3),
                                           code_of(4), code_of(5), code_of(6), code_of(7));

    // x is the top x_bits of the word, y the y_bits below them; a part of 0
    // bits is shifted out entirely.
    const __m256i x_bits = _mm256_and_si256(_mm256_srli_epi32(code, 9), bits_mask);
    const __m256i y_bits = _mm256_and_si256(_mm256_srli_epi32(code, 25), bits_mask);
    const __m256i x_part = _mm256_srlv_epi32(words, _mm256_sub_epi32(lane_bits, x_bits));
    const __m256i y_part =
        _mm256_srlv_epi32(_mm256_sllv_epi32(words, x_bits), _mm256_sub_epi32(lane_bits, y_bits));
    const __m256i sign = _mm256_srai_epi16(code, 15);
    __m256i delta = _mm256_add_epi16(_mm256_or_si256(x_part, _mm256_slli_epi32(y_part, 16)),
                                     _mm256_and_si256(code, delta_mask));
    delta = _mm256_sub_epi16(_mm256_xor_si256(delta, sign), sign);
    // Lanes past the run move nothing and write nothing.
    if (!full) delta = _mm256_and_si256(delta, _mm256_cvtepi8_epi32(lane_bytes));

    const __m256i is_zero = _mm256_cmpeq_epi16(delta, zero);
    const __m256i magnitude = _mm256_abs_epi16(delta);
    const __m256i is_short = _mm256_andnot_si256(
        is_zero, _mm256_cmpgt_epi16(short_limit, _mm256_sub_epi16(magnitude, one)));
    const __m256i same =
        _mm256_or_si256(is_zero, _mm256_and_si256(is_short, _mm256_cmpgt_epi16(delta, zero)));
    const __m256i axis_flags =
        _mm256_or_si256(_mm256_and_si256(is_short, short_bits), _mm256_and_si256(same, same_bits));
    const __m256i on_curve = _mm256_srli_epi32(_mm256_andnot_si256(flags, off_curve), 7);
    const __m256i point_flags =
        _mm256_or_si256(_mm256_or_si256(axis_flags, _mm256_srli_epi32(axis_flags, 16)),
                        _mm256_or_si256(on_curve, extra));
    const __m128i flag_bytes = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(point_flags, lane_low_bytes), halves_first));

    // Each half as written: the magnitude's byte when short, else the
    // delta's two bytes big-endian; packed to the bytes each one takes.
    const __m256i coordinate =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(delta, swap_bytes), magnitude, is_short);
    const __m256i nonzero = _mm256_xor_si256(is_zero, ones);
    const __m256i two_bytes = _mm256_andnot_si256(_mm256_or_si256(is_zero, is_short), ones);
    const unsigned x_nonzero = sign_bits(_mm256_slli_epi32(nonzero, 16));
    const unsigned x_two = sign_bits(_mm256_slli_epi32(two_bytes, 16));
    const unsigned y_nonzero = sign_bits(nonzero);
    const unsigned y_two = sign_bits(two_bytes);
    const __m256i y_coordinate = _mm256_srli_epi32(coordinate, 16);
    if (full) {
      // A full step has 16 bytes of room at each cursor: at most two bytes a
      // point were written before it.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(run.out_flags + base), flag_bytes);
      xp += pack_eight(xp, coordinate, x_nonzero, x_two);
      yp += pack_eight(yp, y_coordinate, y_nonzero, y_two);
    } else {
      uint8_t last[3][16];
      _mm_storel_epi64(reinterpret_cast<__m128i*>(last[0]), flag_bytes);
      std::memcpy(run.out_flags + base, last[0], n);
      const unsigned x_size = pack_eight(last[1], coordinate, x_nonzero, x_two);
      const unsigned y_size = pack_eight(last[2], y_coordinate, y_nonzero, y_two);
      std::memcpy(xp, last[1], x_size);
      std::memcpy(yp, last[2], y_size);
      xp += x_size;
      yp += y_size;
    }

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
      position = _mm256_permutevar8x32_epi32(p, last_lane);
    }
    used += total;
  }

  if constexpr (kBox) {
    const uint32_t last = static_cast<uint32_t>(_mm256_cvtsi256_si32(position));
    state.x = static_cast<uint16_t>(last);
    state.y = static_cast<uint16_t>(last >> 16);
    // The lanes folded to one, the maximum as the complement of the minimum
    // of the complements, so that one chain of folds serves both: low's
    // halves beside high's first, then within them.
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
}  // namespace avx2_kernel

bool decode_points_avx2(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return run.compute_box ? avx2_kernel::decode_run<true>(run, state, sizes)
                         : avx2_kernel::decode_run<false>(run, state, sizes);
}

}  // namespace woff2
