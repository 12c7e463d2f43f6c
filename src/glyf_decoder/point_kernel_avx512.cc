// The point kernel for processors with AVX-512 VBMI2: sixteen points a step,
// one 32-bit lane each, whose low half carries x and high half y. This file
// alone is compiled for AVX-512; it calls no inline code shared with the rest
// of the core, so none of its instructions can leak into baseline code.

// GCC 12's AVX-512 headers make their "undefined" vectors by initialising a
// variable from itself, which its own uninitialised-use warnings then report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "glyf_decoder/point_kernel_select.h"
#include "glyf_decoder/point_lanes.h"

namespace woff2 {
namespace avx512_kernel {
namespace {

constexpr size_t kLanes = 16;

static_assert(std::is_standard_layout_v<PointState> && offsetof(PointState, y) == 2 &&
                  offsetof(PointState, x_min) == 4 && offsetof(PointState, y_min) == 6 &&
                  offsetof(PointState, x_max) == 8 && offsetof(PointState, y_max) == 10,
              "the box is stored as the state's six 16-bit fields in a row");

// Coordinate bytes by the triplet's index over four: the triplet table's
// groups all start at multiples of four, so one 32-entry table serves.
struct QuarterCounts {
  alignas(16) uint8_t lo[16];
  alignas(16) uint8_t hi[16];
};
consteval bool triplet_groups_even() {
  for (int i = 0; i < 128; ++i) {
    if (kTriplets[i].data_bytes != kTriplets[i & ~3].data_bytes) return false;
  }
  return true;
}
static_assert(triplet_groups_even(), "uneven triplet group");
consteval QuarterCounts make_quarter_counts() {
  QuarterCounts q{};
  for (int i = 0; i < 128; ++i) (i < 64 ? q.lo : q.hi)[(i / 4) % 16] = kTriplets[i].data_bytes;
  return q;
}
constexpr QuarterCounts kQuarterCounts = make_quarter_counts();

// Output flag bits, x in the low and y in the high half of a lane.
constexpr int kShortBits = 0x02 | 0x04 << 16;
constexpr int kSameOrPositiveBits = 0x10 | 0x20 << 16;

// The constants of a step. Each step reads them through a pointer the
// compiler cannot see through (an empty asm), so that they are broadcast from
// memory there; left to itself it rebuilds them from immediates in every
// step, which costs vector instructions.
struct StepConstants {
  // Each triplet's lane code, the low half for x and the high half for y:
  //   bits 0-10   the delta added to the coordinate bits
  //   bits 11-13  x: the number of coordinate bits; y: 16 minus it; either
  //               divided by 4
  //   bit 15      set when the coordinate is negated
  alignas(64) uint32_t code[128];
  uint32_t big_endian;  // a point's first data byte becomes its lane's top byte
  uint32_t delta_mask, count_mask, high_half, last_lane, short_bits, same_bits;
  uint32_t bit5, bit6;        // in each byte
  uint32_t one, short_limit;  // in each 16-bit half
  // Byte i of a step's x (i < 32) or y halves, big-endian, in its lanes.
  alignas(64) uint8_t halves[64];
};
// Every triplet fits its lane code: point_lanes.h asserts it.
consteval StepConstants make_step_constants() {
  StepConstants c{};
  for (int i = 0; i < 128; ++i) {
    const Triplet& t = kTriplets[i];
    const uint32_t y_shift = 16 - t.y_bits;
    c.code[i] = (t.delta_x | uint32_t{t.x_bits} / 4 << 11 | (t.x_negative ? 1u << 15 : 0)) |
                (t.delta_y | y_shift / 4 << 11 | (t.y_negative ? 1u << 15 : 0)) << 16;
  }
  c.big_endian = 0x00010203;
  c.delta_mask = 0x07FF07FF;
  c.count_mask = 0x001C001C;
  c.high_half = 0xFFFF0000;
  c.bit5 = 0x20202020;
  c.bit6 = 0x40404040;
  c.last_lane = kLanes - 1;
  c.short_bits = kShortBits;
  c.same_bits = kSameOrPositiveBits;
  c.one = 0x00010001;
  c.short_limit = 0x00FF00FF;
  for (int i = 0; i < 64; ++i) {
    c.halves[i] = static_cast<uint8_t>(4 * (i % 32 / 2) + 2 * (i / 32) + 1 - i % 2);
  }
  return c;
}
constexpr StepConstants kStepConstants = make_step_constants();

// A step's points as read: their flag bytes, their deltas and the data
// bytes they take.
struct Fetched {
  __m128i in;
  __m512i delta;
  size_t total;
};

template <bool kBox>
bool decode_run(const PointRun& given, PointState& state, PointRunSizes& sizes) {
  // A copy the stores through the output pointers cannot alias, so that its
  // fields stay in registers.
  const PointRun run = given;
  if (run.count == 0) {
    sizes = PointRunSizes{0, 0, 0};
    return true;
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m128i off_curve = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i extra = _mm_set1_epi8(static_cast<char>(run.extra_flags));

  // The absolute coordinates after the last point, in every lane, and the
  // range so far, both packed like the deltas.
  __m512i position = zero, low = zero, high = zero;
  if constexpr (kBox) {
    const PackedPointState packed = pack_point_state(state);
    position = _mm512_set1_epi32(packed.position);
    low = _mm512_set1_epi32(packed.low);
    high = _mm512_set1_epi32(packed.high);
  }

  uint8_t* xp = run.x_out;
  uint8_t* yp = run.y_out;

  // A step of sixteen points is fetched, then encoded, so that the loop can
  // fetch the next step while it encodes one: the loads, lookups and deltas
  // of a step wait on nothing the encoding before computes, and the
  // processor's window holds more of the work that can go ahead. The run's
  // last step (1 to 16 points) is `full` false, its lanes past the run masked.
  //
  // Fetches the step at flag `base` whose data starts `used` bytes in.
  const auto fetch = [&](auto full_step, size_t base, size_t used)
      __attribute__((always_inline)) {
    constexpr bool full = decltype(full_step)::value;
    const unsigned n = full ? kLanes : static_cast<unsigned>(run.count - base);
    const __mmask16 lanes = static_cast<__mmask16>(_bzhi_u32(0xFFFF, n));
    const StepConstants* k = &kStepConstants;
    asm("" : "+r"(k));
    Fetched f;
    const __m128i in = full ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.in_flags + base))
                            : _mm_maskz_loadu_epi8(lanes, run.in_flags + base);
    f.in = in;

    // Each point's data offset: a prefix sum of the byte counts, which the
    // lanes past the run do not add to. The counts are looked up by the flag
    // over four; the bits the 16-bit shift brings in lie above the 5 index bits.
    const __m128i count_lo = _mm_load_si128(reinterpret_cast<const __m128i*>(kQuarterCounts.lo));
    const __m128i count_hi = _mm_load_si128(reinterpret_cast<const __m128i*>(kQuarterCounts.hi));
    const __m128i counts =
        _mm_maskz_permutex2var_epi8(lanes, count_lo, _mm_srli_epi16(in, 2), count_hi);
    __m128i ends = _mm_add_epi8(counts, _mm_bslli_si128(counts, 1));
    ends = _mm_add_epi8(ends, _mm_bslli_si128(ends, 2));
    ends = _mm_add_epi8(ends, _mm_bslli_si128(ends, 4));
    ends = _mm_add_epi8(ends, _mm_bslli_si128(ends, 8));
    f.total = static_cast<uint8_t>(_mm_extract_epi8(ends, 15));
    const __m128i starts = _mm_sub_epi8(ends, counts);

    // The step's data, at most 64 bytes; near the end only the bytes there
    // are loaded.
    const size_t left = run.data_size - used;
    const uint8_t* at = run.data + used;
    const __m512i window =
        left >= 64 ? _mm512_loadu_si512(at) : _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, left), at);
    // Byte k of lane i picks byte i of a 16-byte vector.
    const __m512i spread =
        _mm512_set_epi32(0x0F0F0F0F, 0x0E0E0E0E, 0x0D0D0D0D, 0x0C0C0C0C, 0x0B0B0B0B, 0x0A0A0A0A,
                         0x09090909, 0x08080808, 0x07070707, 0x06060606, 0x05050505, 0x04040404,
                         0x03030303, 0x02020202, 0x01010101, 0x00000000);
    const __m512i picks =
        _mm512_add_epi8(_mm512_permutexvar_epi8(spread, _mm512_castsi128_si512(starts)),
                        _mm512_set1_epi32(static_cast<int>(k->big_endian)));
    const __m512i words = _mm512_permutexvar_epi8(picks, window);

    // Each lane's flag looks up its code: four 32-entry lookups, picked
    // between by bits 5 and 6 of the flag.
    const __m512i flags = _mm512_cvtepu8_epi32(in);
    const uint32_t* codes = k->code;
    const __m512i code0 = _mm512_load_si512(codes);
    const __m512i code1 = _mm512_load_si512(codes + 16);
    const __m512i code2 = _mm512_load_si512(codes + 32);
    const __m512i code3 = _mm512_load_si512(codes + 48);
    const __m512i code4 = _mm512_load_si512(codes + 64);
    const __m512i code5 = _mm512_load_si512(codes + 80);
    const __m512i code6 = _mm512_load_si512(codes + 96);
    const __m512i code7 = _mm512_load_si512(codes + 112);
    const __mmask16 upper32 =
        _mm_test_epi8_mask(in, _mm_set1_epi32(static_cast<int>(k->bit5)));
    const __mmask16 upper64 =
        _mm_test_epi8_mask(in, _mm_set1_epi32(static_cast<int>(k->bit6)));
    const __m512i code_a =
        _mm512_mask_blend_epi32(upper32, _mm512_permutex2var_epi32(code0, flags, code1),
                                _mm512_permutex2var_epi32(code2, flags, code3));
    const __m512i code_b =
        _mm512_mask_blend_epi32(upper32, _mm512_permutex2var_epi32(code4, flags, code5),
                                _mm512_permutex2var_epi32(code6, flags, code7));
    const __m512i code = _mm512_mask_blend_epi32(upper64, code_a, code_b);

    // x is the top x_bits of the word, y the y_bits below them: the word
    // shifted left by x_bits has y at the top of its high half, which a
    // shift by 16 - y_bits puts in place. The concatenating shifts take
    // their count modulo 32, so x's count need not be cut from y's.
    const __m512i shifts = _mm512_and_si512(_mm512_srli_epi16(code, 9),
                                            _mm512_set1_epi32(static_cast<int>(k->count_mask)));
    const __m512i x_part = _mm512_shldv_epi32(zero, words, shifts);
    const __m512i y_part = _mm512_srlv_epi16(_mm512_shldv_epi32(words, zero, shifts), shifts);
    __m512i delta = _mm512_add_epi16(
        _mm512_ternarylogic_epi32(x_part, y_part,
                                  _mm512_set1_epi32(static_cast<int>(k->high_half)), 0xF8),
        _mm512_and_si512(code, _mm512_set1_epi32(static_cast<int>(k->delta_mask))));
    delta = _mm512_mask_sub_epi16(delta, _mm512_movepi16_mask(code), zero, delta);
    // Lanes past the run move nothing and write nothing.
    if constexpr (!full) delta = _mm512_maskz_mov_epi32(lanes, delta);
    f.delta = delta;
    return f;
  };

  // Encodes and stores fetched points at flag `base`, and moves the box. A
  // full step has 32 bytes of room at each cursor: at most two bytes a point
  // were written before it.
  const auto encode = [&](auto full_step, const Fetched& f, size_t base)
      __attribute__((always_inline)) {
    constexpr bool full = decltype(full_step)::value;
    const unsigned n = full ? kLanes : static_cast<unsigned>(run.count - base);
    const __mmask16 lanes = static_cast<__mmask16>(_bzhi_u32(0xFFFF, n));
    const StepConstants* k = &kStepConstants;
    asm("" : "+r"(k));
    const __m512i short_limit = _mm512_set1_epi32(static_cast<int>(k->short_limit));
    const __m512i delta = f.delta;

    const __mmask32 is_zero = _mm512_cmpeq_epi16_mask(delta, zero);
    const __m512i magnitude = _mm512_abs_epi16(delta);
    const __mmask32 is_long = _mm512_cmpgt_epu16_mask(magnitude, short_limit);
    const __mmask32 is_short = _knot_mask32(_kor_mask32(is_zero, is_long));
    const __mmask32 same = _mm512_cmple_epu16_mask(delta, short_limit);
    // All these flag bits are disjoint, so adding ORs them: the multiply-add
    // joins each lane's halves; the on-curve and extra bits join as bytes.
    __m512i axis_flags =
        _mm512_maskz_mov_epi16(is_short, _mm512_set1_epi32(static_cast<int>(k->short_bits)));
    axis_flags = _mm512_mask_add_epi16(axis_flags, same, axis_flags,
                                       _mm512_set1_epi32(static_cast<int>(k->same_bits)));
    const __m128i on_curve = _mm_srli_epi16(_mm_andnot_si128(f.in, off_curve), 7);
    const __m128i flag_bytes = _mm_ternarylogic_epi32(
        _mm512_cvtepi32_epi8(
            _mm512_madd_epi16(axis_flags, _mm512_set1_epi32(static_cast<int>(k->one)))),
        on_curve, extra, 0xFE);
    if constexpr (full) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(run.out_flags + base), flag_bytes);
    } else {
      _mm_mask_storeu_epi8(run.out_flags + base, lanes, flag_bytes);
    }

    // Each half as written: the magnitude's byte when short, else the
    // delta's two bytes big-endian. One byte permute swaps each half's bytes
    // and moves the x halves to the low 32 bytes, the y halves to the high
    // ones, each then compressed to the bytes it keeps: its first unless it
    // is zero, its second when it is long.
    const __m512i coordinate = _mm512_mask_slli_epi16(delta, is_short, magnitude, 8);
    const __m512i halves = _mm512_permutexvar_epi8(_mm512_load_si512(k->halves), coordinate);
    const uint32_t zero_bits = _cvtmask32_u32(is_zero);
    const uint32_t long_bits = _cvtmask32_u32(is_long);
    const uint32_t x_kept = (~zero_bits & 0x55555555u) | (long_bits & 0x55555555u) << 1;
    const uint32_t y_kept = (~zero_bits >> 1 & 0x55555555u) | (long_bits & 0xAAAAAAAAu);
    const __m256i x_bytes = _mm256_maskz_compress_epi8(x_kept, _mm512_castsi512_si256(halves));
    const __m256i y_bytes =
        _mm256_maskz_compress_epi8(y_kept, _mm512_extracti64x4_epi64(halves, 1));
    const unsigned x_size = static_cast<unsigned>(_mm_popcnt_u32(x_kept));
    const unsigned y_size = static_cast<unsigned>(_mm_popcnt_u32(y_kept));
    if constexpr (full) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(xp), x_bytes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(yp), y_bytes);
    } else {
      _mm256_mask_storeu_epi8(xp, _bzhi_u32(~0u, x_size), x_bytes);
      _mm256_mask_storeu_epi8(yp, _bzhi_u32(~0u, y_size), y_bytes);
    }
    xp += x_size;
    yp += y_size;

    if constexpr (kBox) {
      // Absolute coordinates: a prefix sum of the deltas over the lanes,
      // 16-bit wrapping in each half.
      __m512i p = _mm512_add_epi16(delta, _mm512_alignr_epi32(delta, zero, 15));
      p = _mm512_add_epi16(p, _mm512_alignr_epi32(p, zero, 14));
      p = _mm512_add_epi16(p, _mm512_alignr_epi32(p, zero, 12));
      p = _mm512_add_epi16(p, _mm512_alignr_epi32(p, zero, 8));
      p = _mm512_add_epi16(p, position);
      low = _mm512_min_epi16(low, p);
      high = _mm512_max_epi16(high, p);
      position =
          _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int>(k->last_lane)), p);
    }
  };

  // The full steps, each fetching the next; the last of them fetches the
  // run's last step. A step with more data than there is fails the run
  // before the next is fetched behind it.
  size_t base = 0, used = 0;
  Fetched last;
  if (run.count > kLanes) {
    Fetched current = fetch(std::true_type{}, 0, 0);
    for (;;) {
      if (current.total > run.data_size - used) return false;
      const size_t next_base = base + kLanes, next_used = used + current.total;
      if (run.count - next_base <= kLanes) {
        last = fetch(std::false_type{}, next_base, next_used);
        encode(std::true_type{}, current, base);
        base = next_base;
        used = next_used;
        break;
      }
      const Fetched next = fetch(std::true_type{}, next_base, next_used);
      encode(std::true_type{}, current, base);
      base = next_base;
      used = next_used;
      current = next;
    }
  } else {
    last = fetch(std::false_type{}, 0, 0);
  }
  if (last.total > run.data_size - used) return false;
  encode(std::false_type{}, last, base);
  used += last.total;

  if constexpr (kBox) {
    // The lanes folded to one by halves of ever narrower vectors; in the
    // last 128 bits the maximum goes as the complement of the minimum of the
    // complements beside the minimum, so that one chain of folds serves both.
    const __m256i low8 =
        _mm256_min_epi16(_mm512_castsi512_si256(low), _mm512_extracti64x4_epi64(low, 1));
    const __m256i high8 =
        _mm256_max_epi16(_mm512_castsi512_si256(high), _mm512_extracti64x4_epi64(high, 1));
    const __m128i low4 =
        _mm_min_epi16(_mm256_castsi256_si128(low8), _mm256_extracti128_si256(low8, 1));
    const __m128i high4 =
        _mm_max_epi16(_mm256_castsi256_si128(high8), _mm256_extracti128_si256(high8, 1));
    const __m128i high4_not = _mm_ternarylogic_epi32(high4, high4, high4, 0x55);
    __m128i m =
        _mm_min_epi16(_mm_unpacklo_epi64(low4, high4_not), _mm_unpackhi_epi64(low4, high4_not));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    // The position, the minimum and the maximum, packed as the state's six
    // fields lie, in one store.
    const __m128i fields = _mm_permutex2var_epi32(m, _mm_setr_epi32(4, 0, 2, 0),
                                                  _mm512_castsi512_si128(position));
    _mm_mask_storeu_epi16(&state, 0x3F, _mm_mask_ternarylogic_epi32(fields, 0x4, fields, fields,
                                                                       0x55));
  }
  sizes.data_used = used;
  sizes.x_size = static_cast<size_t>(xp - run.x_out);
  sizes.y_size = static_cast<size_t>(yp - run.y_out);
  return true;
}

}  // namespace

// The sum of big-endian words as the baseline sum takes it (bytes at
// offsets 0 and 2 of a word in the low, 1 and 3 in the high byte of 16-bit
// lanes), 128 bytes a step; a final part is loaded as whole words, masked.
uint32_t sum_words(const uint8_t* p, size_t n) {
  const __m512i low_bytes = _mm512_set1_epi16(0x00FF);
  const __m512i low_half = _mm512_set1_epi32(0xFFFF);
  __m512i total = _mm512_setzero_si512();
  while (n > 0) {
    __m512i even0 = _mm512_setzero_si512(), odd0 = even0, even1 = even0, odd1 = even0;
    // A lane takes one byte a step from each vector, and the two vectors'
    // sums are added before they are widened: 128 steps fit 16 bits.
    size_t steps = n / 128 < 128 ? n / 128 : 128;
    n -= 128 * steps;
    for (; steps > 0; --steps, p += 128) {
      const __m512i v = _mm512_loadu_si512(p);
      const __m512i w = _mm512_loadu_si512(p + 64);
      even0 = _mm512_add_epi16(even0, _mm512_and_si512(v, low_bytes));
      odd0 = _mm512_add_epi16(odd0, _mm512_srli_epi16(v, 8));
      even1 = _mm512_add_epi16(even1, _mm512_and_si512(w, low_bytes));
      odd1 = _mm512_add_epi16(odd1, _mm512_srli_epi16(w, 8));
    }
    if (n < 128) {
      // The last words, fewer than 32: those past them load as zeros.
      const unsigned words = static_cast<unsigned>(n / 4);
      const __m512i v = _mm512_maskz_loadu_epi32(
          static_cast<__mmask16>(_bzhi_u32(0xFFFF, words)), p);
      const __m512i w = _mm512_maskz_loadu_epi32(
          static_cast<__mmask16>(_bzhi_u32(0xFFFF, words > 16 ? words - 16 : 0)), p + 64);
      even0 = _mm512_add_epi16(even0, _mm512_and_si512(v, low_bytes));
      odd0 = _mm512_add_epi16(odd0, _mm512_srli_epi16(v, 8));
      even1 = _mm512_add_epi16(even1, _mm512_and_si512(w, low_bytes));
      odd1 = _mm512_add_epi16(odd1, _mm512_srli_epi16(w, 8));
      n = 0;
    }
    // Widened before a lane can overflow: in each 32-bit lane the bytes at
    // offset 0 of a word weigh 2^24, at 1 2^16, at 2 2^8 and at 3 one.
    const __m512i even = _mm512_add_epi16(even0, even1);
    const __m512i odd = _mm512_add_epi16(odd0, odd1);
    total = _mm512_add_epi32(total, _mm512_slli_epi32(_mm512_and_si512(even, low_half), 24));
    total = _mm512_add_epi32(total, _mm512_slli_epi32(_mm512_srli_epi32(even, 16), 8));
    total = _mm512_add_epi32(total, _mm512_slli_epi32(_mm512_and_si512(odd, low_half), 16));
    total = _mm512_add_epi32(total, _mm512_srli_epi32(odd, 16));
  }
  const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(total),
                                        _mm512_extracti64x4_epi64(total, 1));
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

}  // namespace avx512_kernel

bool decode_points_avx512(const PointRun& run, PointState& state, PointRunSizes& sizes) {
  return run.compute_box ? avx512_kernel::decode_run<true>(run, state, sizes)
                         : avx512_kernel::decode_run<false>(run, state, sizes);
}

}  // namespace woff2
