#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xml::detail {

// The namespace prefixes declared by the open elements of one source text,
// for a check that meets a prefix at every use: a flat table probed in
// place whose 16-byte slots hold a short prefix itself and a long one as
// where it was first declared in the text. A document of a million
// declarations probes a table a few times the size of a cache rather than
// many, and meets one cache miss per probe, not two. Every name given is a
// view into the text that ends where the text's name ends (at white space,
// "/", ">", "=", "?" or the text's end).
class PrefixScope {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  explicit PrefixScope(std::string_view source) : s_(source) {}

  // Declares the prefixes of one tag: the table's slots are fetched a few
  // declarations ahead, so that a tag of many costs overlapping misses.
  void bind(std::span<const std::string_view> prefixes);
  // True when prefix is the last one found in scope and still is: the
  // check of a document that uses a few prefixes over and over.
  bool isLastFound(std::string_view prefix) const;
  // The place of the first prefix not in scope, or npos; slots are fetched
  // a few prefixes ahead, so that the misses of a batch overlap.
  size_t firstUnbound(std::span<const std::string_view> prefixes);
  // The declarations made so far; unbindTo drops those made after.
  size_t mark() const { return bound_.size(); }
  void unbindTo(size_t mark);

 private:
  struct Slot {
    // 0 when free; a name of up to 7 bytes is its bytes under a top byte of
    // 0x80 | length, a longer one its offset in the text plus one.
    uint64_t name = 0;
    uint32_t hash = 0;
    uint32_t count = 0;  // declarations in scope
  };
  static uint64_t packed(std::string_view name);
  bool inScope(std::string_view prefix, uint32_t hash);
  bool holds(const Slot& slot, std::string_view name, uint32_t hash) const;
  size_t find(std::string_view name, uint32_t hash) const;
  // Rehashes into a table that holds names at most half full.
  void grow(size_t names);
  void bind(std::string_view prefix, uint32_t hash);
  void dropDead();

  std::string_view s_;
  std::vector<Slot> slots_;
  size_t used_ = 0;
  std::vector<uint32_t> hashes_;  // of the batch being bound or looked up
  std::vector<size_t> bound_;  // the slot of each declaration in scope, in order
  // The last prefix found in scope, which most documents use over and over.
  std::string_view last_;
  size_t lastSlot_ = 0;
};

}  // namespace xml::detail
