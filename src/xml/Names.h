#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xml::detail {

// Small helpers on qualified names and white space shared by the model, the
// reader and the writer.
inline bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline std::string_view prefixOf(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

inline std::string_view localOf(std::string_view qname) {
  size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// Where a name in a tag ends: white space, "/", ">", "=" or "?".
inline constexpr std::array<bool, 256> kNameEnds = [] {
  std::array<bool, 256> t{};
  for (char c : std::string_view(" \t\n\r\f/>=?")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();
inline bool endsName(char c) { return kNameEnds[static_cast<unsigned char>(c)]; }

// A character that XML 1.0 allows in a document.
inline bool isXmlChar(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// A name's hash under a key drawn once per process (SipHash-1-3), so that
// a text cannot be made ahead of time to give many names one hash: the
// library's string hash has a fixed seed, and names that collide under it
// are easy to make.
uint64_t keyedHash(std::string_view name);
inline uint32_t seededHash(std::string_view name) { return static_cast<uint32_t>(keyedHash(name)); }

// "xmlns" or "xmlns:p".
inline bool isNamespaceDeclaration(std::string_view qname) {
  return qname.size() >= 5 && qname.compare(0, 5, "xmlns") == 0 &&
         (qname.size() == 5 || qname[5] == ':');
}

// The prefix a declaration binds: "" for "xmlns", "p" for "xmlns:p".
inline std::string_view declaredPrefix(std::string_view qname) {
  return qname.size() == 5 ? std::string_view() : qname.substr(6);
}

// A lookup name matches a qualified name: names with ":" compare whole,
// others compare with the local part.
inline bool nameMatches(std::string_view lookup, std::string_view qname) {
  if (lookup.find(':') != std::string_view::npos) return lookup == qname;
  return lookup == localOf(qname);
}

// True when name can be written as an element or attribute name.
bool isWritableName(std::string_view name);

}  // namespace xml::detail
