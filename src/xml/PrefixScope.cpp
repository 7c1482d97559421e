#include "xml/PrefixScope.h"

#include <cstring>

#include "xml/Names.h"

namespace xml::detail {

namespace {

constexpr size_t kPacked = 8;  // names shorter than this are held in the slot
constexpr size_t kDeadFrom = 1024;  // slots taken before dead ones are dropped
constexpr size_t kAhead = 8;   // names of a batch whose slots are fetched early

}  // namespace

uint64_t PrefixScope::packed(std::string_view name) {
  uint64_t word = 0;
  std::memcpy(&word, name.data(), name.size());
  return word | (uint64_t{0x80} | name.size()) << 56;
}

// A long name is the one at the slot's offset up to where the text's name
// ends.
bool PrefixScope::holds(const Slot& slot, std::string_view name, uint32_t hash) const {
  if (slot.hash != hash) return false;
  if (name.size() < kPacked) return slot.name == packed(name);
  if (slot.name >> 63 != 0) return false;
  const size_t at = slot.name - 1, end = at + name.size();
  return s_.compare(at, name.size(), name) == 0 && (end == s_.size() || endsName(s_[end]));
}

size_t PrefixScope::find(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t at = hash & mask;
  while (slots_[at].name != 0 && !holds(slots_[at], name, hash)) at = (at + 1) & mask;
  return at;
}

void PrefixScope::grow(size_t names) {
  size_t size = 64;
  while (size < names * 2) size *= 2;
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(size, Slot());
  std::vector<size_t> moved(old.size());
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < old.size(); ++k) {
    if (old[k].name == 0) continue;
    size_t at = old[k].hash & mask;
    while (slots_[at].name != 0) at = (at + 1) & mask;
    slots_[at] = old[k];
    moved[k] = at;
  }
  for (size_t& slot : bound_) slot = moved[slot];
  last_ = std::string_view();
}

void PrefixScope::bind(std::span<const std::string_view> prefixes) {
  // At most half full: probes stay short. One step to the size needed, so
  // that a tag of many declarations fills one table, not a dozen.
  if ((used_ + prefixes.size()) * 2 > slots_.size()) grow(used_ + prefixes.size());
  hashes_.clear();
  for (std::string_view prefix : prefixes) hashes_.push_back(seededHash(prefix));
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < prefixes.size(); ++k) {
    if (k + kAhead < prefixes.size()) __builtin_prefetch(&slots_[hashes_[k + kAhead] & mask]);
    bind(prefixes[k], hashes_[k]);
  }
}

void PrefixScope::bind(std::string_view prefix, uint32_t hash) {
  const size_t at = find(prefix, hash);
  Slot& slot = slots_[at];
  if (slot.name == 0) {
    slot.name =
        prefix.size() < kPacked ? packed(prefix) : static_cast<uint64_t>(prefix.data() - s_.data()) + 1;
    slot.hash = hash;
    ++used_;
  }
  ++slot.count;
  bound_.push_back(at);
}

bool PrefixScope::isLastFound(std::string_view prefix) const {
  return !last_.empty() && prefix == last_ && slots_[lastSlot_].count > 0;
}

size_t PrefixScope::firstUnbound(std::span<const std::string_view> prefixes) {
  if (slots_.empty()) return prefixes.empty() ? npos : 0;
  hashes_.clear();
  for (std::string_view prefix : prefixes) hashes_.push_back(seededHash(prefix));
  const size_t mask = slots_.size() - 1;
  for (size_t k = 0; k < prefixes.size(); ++k) {
    if (k + kAhead < prefixes.size()) __builtin_prefetch(&slots_[hashes_[k + kAhead] & mask]);
    if (!inScope(prefixes[k], hashes_[k])) return k;
  }
  return npos;
}

bool PrefixScope::inScope(std::string_view prefix, uint32_t hash) {
  const size_t at = find(prefix, hash);
  if (slots_[at].name == 0 || slots_[at].count == 0) return false;
  last_ = prefix;
  lastSlot_ = at;
  return true;
}

void PrefixScope::unbindTo(size_t mark) {
  while (bound_.size() > mark) {
    --slots_[bound_.back()].count;
    bound_.pop_back();
  }
  if (used_ > kDeadFrom && used_ > 4 * bound_.size()) dropDead();
}

// Slots of prefixes out of scope stay taken until the table is made again
// from those in scope: the table stays the size of what is in scope, not of
// every prefix the text ever declared, at a cost shared by the binds since
// the last time.
void PrefixScope::dropDead() {
  std::vector<Slot> old;
  old.swap(slots_);
  size_t size = 64;
  while (size < bound_.size() * 2) size *= 2;
  slots_.assign(size, Slot());
  used_ = 0;
  const size_t mask = size - 1;
  std::vector<size_t> moved(old.size(), npos);
  for (size_t& slot : bound_) {
    if (moved[slot] == npos) {
      size_t at = old[slot].hash & mask;
      while (slots_[at].name != 0) at = (at + 1) & mask;
      slots_[at] = old[slot];
      moved[slot] = at;
      ++used_;
    }
    slot = moved[slot];
  }
  last_ = std::string_view();
}

}  // namespace xml::detail
