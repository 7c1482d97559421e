#include "xml/RepeatFinder.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace xml::detail {

namespace {

// Keys a bucket holds on average, about: its table fits the first-level
// cache, and the pass that spreads the keys writes to few places at once.
constexpr int kBucketBits = 10;
// Table probes a bucket may make per key before it is sorted instead.
constexpr size_t kProbesPerKey = 8;

uint32_t hashOfKey(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
uint32_t placeOfKey(uint64_t key) { return static_cast<uint32_t>(key); }

}  // namespace

size_t RepeatFinder::firstRepeat(std::span<const std::string_view> names) {
  const size_t n = names.size();
  keys_.resize(n);
  for (size_t k = 0; k < n; ++k) keys_[k] = uint64_t{hash_(names[k])} << 32 | static_cast<uint32_t>(k);
  // Buckets by the hash's top bits; tables take its low bits.
  const int bits = std::min(16, std::max(0, static_cast<int>(std::bit_width(n)) - kBucketBits));
  if (bits == 0) {
    keys_.swap(spare_);
    return firstRepeatIn(0, n, names);
  }
  std::vector<size_t> starts((size_t{1} << bits) + 1);
  const int shift = 32 - bits;
  for (uint64_t key : keys_) ++starts[(hashOfKey(key) >> shift) + 1];
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  spare_.resize(n);
  std::vector<size_t> next(starts.begin(), starts.end() - 1);
  for (uint64_t key : keys_) spare_[next[hashOfKey(key) >> shift]++] = key;
  size_t first = npos;
  for (size_t b = 0; b + 1 < starts.size(); ++b)
    first = std::min(first, firstRepeatIn(starts[b], starts[b + 1], names));
  return first;
}

size_t RepeatFinder::firstRepeatIn(size_t from, size_t to, std::span<const std::string_view> names) {
  const size_t size = to - from;
  if (size < 2) return npos;
  const size_t mask = std::bit_ceil(2 * size) - 1;
  table_.assign(mask + 1, 0);
  size_t probes = 0;
  const size_t budget = kProbesPerKey * size;
  for (size_t k = from; k < to; ++k) {
    const uint64_t key = spare_[k];
    size_t slot = hashOfKey(key) & mask;
    for (; table_[slot] != 0; slot = (slot + 1) & mask) {
      const uint64_t earlier = spare_[from + table_[slot] - 1];
      // Keys come in order of place: the first repeat found is the bucket's
      // first. Names are far apart in memory: read only on equal hashes.
      if (hashOfKey(earlier) == hashOfKey(key) && names[placeOfKey(earlier)] == names[placeOfKey(key)])
        return placeOfKey(key);
      if (++probes > budget) return firstRepeatSorted(from, to, names);
    }
    table_[slot] = static_cast<uint32_t>(k - from + 1);
  }
  return npos;
}

size_t RepeatFinder::firstRepeatSorted(size_t from, size_t to, std::span<const std::string_view> names) {
  group_.clear();
  for (size_t k = from; k < to; ++k) group_.push_back(placeOfKey(spare_[k]));
  // Equal names side by side, each run in order of place: the second of a
  // run is its first repeat.
  std::stable_sort(group_.begin(), group_.end(), [&](uint32_t a, uint32_t b) { return names[a] < names[b]; });
  size_t first = npos;
  for (size_t k = 1; k < group_.size(); ++k)
    if (names[group_[k]] == names[group_[k - 1]] && (k == 1 || names[group_[k - 1]] != names[group_[k - 2]]))
      first = std::min<size_t>(first, group_[k]);
  return first;
}

}  // namespace xml::detail
