#include "xml/RepeatFinder.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace xml::detail {

namespace {

// Below this many keys a comparison sort beats the radix passes' tables.
constexpr size_t kRadixFrom = 4096;
constexpr size_t kDigits = 1 << 16;

}  // namespace

size_t RepeatFinder::firstRepeat(std::span<const std::string_view> names) {
  keys_.clear();
  keys_.reserve(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    const uint64_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(names[k]));
    keys_.push_back(hash << 32 | static_cast<uint32_t>(k));
  }
  sortByHash();
  size_t first = npos;
  for (size_t from = 0; from < keys_.size();) {
    size_t to = from + 1;
    while (to < keys_.size() && keys_[to] >> 32 == keys_[from] >> 32) ++to;
    if (to - from > 1) first = std::min(first, firstRepeatIn(from, to, names));
    from = to;
  }
  return first;
}

// By hash, then by place: least significant digits first, each pass stable.
void RepeatFinder::sortByHash() {
  if (keys_.size() < kRadixFrom) {
    std::sort(keys_.begin(), keys_.end());
    return;
  }
  spare_.resize(keys_.size());
  std::vector<size_t> starts(kDigits);
  for (int shift : {32, 48}) {
    std::fill(starts.begin(), starts.end(), 0);
    for (uint64_t key : keys_) ++starts[(key >> shift) & (kDigits - 1)];
    size_t sum = 0;
    for (size_t& start : starts) sum += std::exchange(start, sum);
    for (uint64_t key : keys_) spare_[starts[(key >> shift) & (kDigits - 1)]++] = key;
    keys_.swap(spare_);
  }
}

size_t RepeatFinder::firstRepeatIn(size_t from, size_t to, std::span<const std::string_view> names) {
  group_.clear();
  for (size_t k = from; k < to; ++k) group_.push_back(static_cast<uint32_t>(keys_[k]));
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
