#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xml::detail {

// Finds the first name of a long list that repeats an earlier one, in time
// linear in the list: the names' hashes are radix-sorted with their places,
// and only names of equal hash are compared. Every pass runs over memory in
// order, so a tag of a million attributes costs no cache miss per name.
class RepeatFinder {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The place of the first name equal to one before it, or npos. Lists of
  // up to 2^32 names (a tag that long is a text of tens of gigabytes).
  size_t firstRepeat(std::span<const std::string_view> names);

 private:
  void sortByHash();
  // The first repeat among the keys [from, to), all of one hash.
  size_t firstRepeatIn(size_t from, size_t to, std::span<const std::string_view> names);

  std::vector<uint64_t> keys_;  // hash << 32 | place
  std::vector<uint64_t> spare_;
  std::vector<uint32_t> group_;
};

}  // namespace xml::detail
