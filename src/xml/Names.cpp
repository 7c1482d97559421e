#include "xml/Names.h"

#include <cctype>
#include <functional>
#include <random>

namespace xml::detail {

uint32_t seededHash(std::string_view name) {
  static const uint64_t seed = (uint64_t{std::random_device()()} << 32) | std::random_device()();
  uint64_t h = std::hash<std::string_view>()(name) ^ seed;
  h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
  h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<uint32_t>(h ^ (h >> 33));
}

bool isWritableName(std::string_view name) {
  if (name.empty()) return false;
  char first = name.front();
  if (first == '-' || first == '.' || first == ':' || (first >= '0' && first <= '9')) return false;
  if (name.back() == ':') return false;
  int colons = 0;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !(std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == ':')) return false;
    if (c == ':') ++colons;
  }
  return colons <= 1;
}

}  // namespace xml::detail
