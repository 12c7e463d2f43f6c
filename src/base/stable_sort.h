#pragma once

#include <algorithm>
#include <iterator>
#include <utility>

namespace woff2 {

// A stable sort that takes no memory: std::stable_sort may take a buffer of
// half the range, which for the records of 65,535 tables is more than the
// memory model leaves. Merges by rotations, O(n log² n) moves, and sorts
// short runs by insertion; the sorts here are of table records and indices,
// a few dozen in real fonts.
namespace stable_sort_detail {

template <typename It, typename Less>
void insertion_sort(It first, It last, Less less) {
  for (It i = first; i != last; ++i) {
    auto value = std::move(*i);
    It j = i;
    for (; j != first && less(value, *std::prev(j)); --j) *j = std::move(*std::prev(j));
    *j = std::move(value);
  }
}

// Merges the sorted runs [first, middle) and [middle, last), equal elements
// of the first run ahead of those of the second.
template <typename It, typename Less>
void merge_in_place(It first, It middle, It last, Less less) {
  if (first == middle || middle == last) return;
  if (std::next(first) == middle && std::next(middle) == last) {
    if (less(*middle, *first)) std::iter_swap(first, middle);
    return;
  }
  It cut_first, cut_second;
  if (middle - first > last - middle) {
    cut_first = first + (middle - first) / 2;
    cut_second = std::lower_bound(middle, last, *cut_first, less);
  } else {
    cut_second = middle + (last - middle) / 2;
    cut_first = std::upper_bound(first, middle, *cut_second, less);
  }
  const It joined = std::rotate(cut_first, middle, cut_second);
  merge_in_place(first, cut_first, joined, less);
  merge_in_place(joined, cut_second, last, less);
}

}  // namespace stable_sort_detail

template <typename It, typename Less>
void stable_sort_in_place(It first, It last, Less less) {
  if (last - first <= 16) {
    stable_sort_detail::insertion_sort(first, last, less);
    return;
  }
  const It middle = first + (last - first) / 2;
  stable_sort_in_place(first, middle, less);
  stable_sort_in_place(middle, last, less);
  stable_sort_detail::merge_in_place(first, middle, last, less);
}

}  // namespace woff2
