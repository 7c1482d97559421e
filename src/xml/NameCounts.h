#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace xml::detail {

// Counts per name over views into one source text, for the checks that
// meet a name once per use: a flat table probed in place, so that a count
// costs no allocation of its own however many names a document holds. A
// name whose count drops to zero keeps its slot until clear().
class NameCounts {
 public:
  // The name's count after adding one.
  uint32_t add(std::string_view name);
  // Takes one off a name counted before.
  void remove(std::string_view name);
  uint32_t count(std::string_view name) const;
  // Forgets every name, in time proportional to the names added since the
  // last clear.
  void clear();
  bool empty() const { return used_.empty(); }

 private:
  struct Slot {
    std::string_view name;
    size_t hash = 0;  // compared first: most probes meet another name
    uint32_t count = 0;
    bool taken = false;
  };
  size_t find(std::string_view name, size_t hash) const;
  static size_t hashOf(std::string_view name);
  void grow();

  std::vector<Slot> slots_;
  std::vector<size_t> used_;  // the slots taken, for clear()
};

}  // namespace xml::detail
