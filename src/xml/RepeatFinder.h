#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xml/Names.h"

namespace xml::detail {

// Finds the first name of a long list that repeats an earlier one, in time
// linear in the list: the names are spread by hash over buckets of about a
// hundred, in one pass that keeps their order, and each bucket is checked
// with a small table that the caches hold. A bucket whose names share too
// many hashes is sorted by name instead, so that names made to collide cost
// n log n comparisons at most.
class RepeatFinder {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  using Hash = uint32_t (*)(std::string_view);

  // hash: the names' hash; the default is seeded once per process, so that
  // a text cannot be made ahead of time to fill one bucket.
  explicit RepeatFinder(Hash hash = &seededHash) : hash_(hash) {}

  // The place of the first name equal to one before it, or npos. Lists of
  // up to 2^32 names (a tag that long is a text of tens of gigabytes).
  size_t firstRepeat(std::span<const std::string_view> names);

 private:
  // The first repeat among the keys [from, to) of spare_, in order of place.
  size_t firstRepeatIn(size_t from, size_t to, std::span<const std::string_view> names);
  size_t firstRepeatSorted(size_t from, size_t to, std::span<const std::string_view> names);

  Hash hash_;
  std::vector<uint64_t> keys_;  // hash << 32 | place
  std::vector<uint64_t> spare_;  // the keys by bucket
  std::vector<uint32_t> table_;  // a bucket's slots: 1 + a key's index in the bucket, or 0
  std::vector<uint32_t> group_;
};

}  // namespace xml::detail
