#pragma once
// Stable sorting of records that are costly to move: the order is found on
// indices, then each record is moved once into place.

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace quorvane::completer {

template <class T, class Less>
void stable_sort_by_index(std::vector<T>& items, Less less) {
  std::vector<std::uint32_t> order(items.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return less(items[a], items[b]); });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace quorvane::completer
