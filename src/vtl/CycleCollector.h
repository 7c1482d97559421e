#pragma once

#include <cstddef>

namespace vtl {

class Value;

// A list can come to hold itself, directly or through other lists, views
// and iterators ($l.add($l)), and counting references then never frees it.
// Only storing a value into a list that exists already can close such a
// circle (a new list, view or iterator is held by nothing yet), and it can
// only run through what the stored value leads to: whenever a list, view or
// iterator is stored, it is noted here with all it leads to. A collection
// clears the noted ones that nothing outside them holds, which frees them.
// Collections run when a rendering ends, when a context is destroyed, and
// while a rendering notes many. Everything here belongs to the calling
// thread, as a rendering does.
class CycleCollector {
 public:
  // A value stored into a list: when it holds values, it and everything it
  // leads to are noted.
  static void noteStored(const Value& value);
  // Runs a collection when enough have been noted since the last one.
  static void collectIfDue();
  // Never fails: without memory for one, the lists wait for the next.
  static void collect() noexcept;
  // The containers and values the collections on this thread have walked
  // so far (for tests and benchmarks).
  static size_t valuesWalked();
};

}  // namespace vtl
