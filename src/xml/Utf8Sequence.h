#pragma once

#include <cstddef>
#include <string>

namespace xml::detail {

// The reading of UTF-8 that every reader of document text shares, so that
// they agree on what a malformed byte sequence becomes.

// Length of the well-formed UTF-8 sequence at p (1..4) with its code point,
// or 0 when the bytes there are malformed.
inline int sequenceAt(const unsigned char* p, size_t left, char32_t& cp) {
  unsigned char c = p[0];
  int len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < static_cast<size_t>(len)) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// How many leading bytes of a malformed sequence form one bad unit, which
// reads as U+FFFD.
inline int badUnitLength(const unsigned char* p, size_t left) {
  int n = 1;
  while (static_cast<size_t>(n) < left && n < 4 && (p[n] & 0xC0) == 0x80) {
    char32_t cp;
    if (sequenceAt(p, n + 1, cp) != 0) break;
    ++n;
  }
  return n;
}

// A code point the reader takes: tab, line feed, carriage return, U+0020
// and above, except U+FFFE and U+FFFF.
inline bool isReadableCharacter(char32_t cp) { return (cp >= 0x20 || cp == '\t' || cp == '\n' || cp == '\r') && cp != 0xFFFE && cp != 0xFFFF; }

// "U+0001": a code point as the reader's messages name it.
inline std::string codePointName(char32_t cp) {
  static const char* digits = "0123456789ABCDEF";
  std::string s = "U+";
  for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) s += digits[(cp >> shift) & 0xF];
  return s;
}

}  // namespace xml::detail
