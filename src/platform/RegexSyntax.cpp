#include "platform/RegexSyntax.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/Regex.h"

namespace platform {

namespace {

// The platform's flag bits.
constexpr int kUnixLines = 0x01;
constexpr int kCaseInsensitive = 0x02;
constexpr int kComments = 0x04;
constexpr int kMultiline = 0x08;
constexpr int kDotAll = 0x20;
constexpr int kUnicodeCase = 0x40;
constexpr int kUnicodeClass = 0x100;
constexpr int kCanonEq = 0x80;  // accepted; ICU matches code points as they are

// How deep sets may nest, and how many "&&" one pattern may have: far
// beyond any real pattern, well within the stack and quick to write out.
constexpr int kMaxSetDepth = 200;

bool isAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
char32_t otherCase(char32_t c) { return c ^ 0x20; }  // of an ASCII letter
// Java's ASCII.isSpace: what the comments flag skips.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\x0B' || c == '\f' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One code point as a literal of the ICU pattern, inside or outside a set:
// letters, digits and other characters as themselves, ASCII punctuation,
// blanks, controls and lone surrogates by number, so that none is read as
// syntax.
void appendCodePoint(std::string& out, char32_t c) {
  if (isAsciiLetter(c) || isAsciiDigit(c)) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
    out += buffer;
  } else {
    char bytes[4];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), length, 4, static_cast<UChar32>(c), error);
    (void)error;
    out.append(bytes, static_cast<size_t>(length));
  }
}

// The sets of \w, \d, \s and the POSIX properties, ASCII and Unicode.
struct NamedSet {
  const char* name;
  const char* ascii;
  const char* unicode;
};

constexpr NamedSet kEscapes[] = {
    {"w", "[a-zA-Z_0-9]", "\\w"},
    {"W", "[^a-zA-Z_0-9]", "\\W"},
    {"d", "[0-9]", "\\p{Nd}"},
    {"D", "[^0-9]", "\\P{Nd}"},
    {"s", "[\\t\\n\\x0B\\f\\r\\x20]", "\\p{White_Space}"},
    {"S", "[^\\t\\n\\x0B\\f\\r\\x20]", "\\P{White_Space}"},
    {"h", "\\h", "\\h"},
    {"H", "\\H", "\\H"},
    {"v", "\\v", "\\v"},
    {"V", "\\V", "\\V"},
};

constexpr NamedSet kPosix[] = {
    {"Lower", "[a-z]", "\\p{Lowercase}"},
    {"Upper", "[A-Z]", "\\p{Uppercase}"},
    {"ASCII", "[\\x00-\\x7F]", "[\\x00-\\x7F]"},
    {"Alpha", "[a-zA-Z]", "\\p{Alphabetic}"},
    {"Digit", "[0-9]", "\\p{Nd}"},
    {"Alnum", "[a-zA-Z0-9]", "[\\p{Alphabetic}\\p{Nd}]"},
    {"Punct", "[\\x21-\\x2F\\x3A-\\x40\\x5B-\\x60\\x7B-\\x7E]", "\\p{P}"},
    {"Graph", "[\\x21-\\x7E]", "[^\\p{White_Space}\\p{Cc}\\p{Cs}\\p{Cn}]"},
    {"Print", "[\\x20-\\x7E]", "[[[^\\p{White_Space}\\p{Cc}\\p{Cs}\\p{Cn}]\\p{Zs}\\t]--\\p{Cc}]"},
    {"Blank", "[\\x20\\t]", "[\\p{Zs}\\t]"},
    {"Cntrl", "[\\x00-\\x1F\\x7F]", "\\p{Cc}"},
    {"XDigit", "[0-9a-fA-F]", "[\\p{Nd}\\p{Hex_Digit}]"},
    {"Space", "[\\t\\n\\x0B\\f\\r\\x20]", "\\p{White_Space}"},
};

// The platform's own properties, named after Character's methods.
constexpr NamedSet kJavaProperties[] = {
    {"javaLowerCase", "\\p{Lowercase}", nullptr},
    {"javaUpperCase", "\\p{Uppercase}", nullptr},
    {"javaTitleCase", "\\p{Lt}", nullptr},
    {"javaDigit", "\\p{Nd}", nullptr},
    {"javaDefined", "\\P{Cn}", nullptr},
    {"javaLetter", "\\p{L}", nullptr},
    {"javaLetterOrDigit", "[\\p{L}\\p{Nd}]", nullptr},
    {"javaAlphabetic", "\\p{Alphabetic}", nullptr},
    {"javaIdeographic", "\\p{Ideographic}", nullptr},
    {"javaSpaceChar", "\\p{Z}", nullptr},
    {"javaWhitespace", "[[\\p{Z}\\t\\n\\x0B\\f\\r\\x1C-\\x1F]--[\\u00A0\\u2007\\u202F]]", nullptr},
    {"javaISOControl", "[\\x00-\\x1F\\x7F-\\x9F]", nullptr},
    {"javaMirrored", "\\p{Bidi_Mirrored}", nullptr},
    {"L1", "[\\x00-\\xFF]", nullptr},
    {"all", "[\\x{0}-\\x{10FFFF}]", nullptr},
};

template <size_t N>
const NamedSet* findSet(const NamedSet (&table)[N], std::string_view name) {
  for (const NamedSet& set : table) {
    if (name == set.name) return &set;
  }
  return nullptr;
}

// Properties of letter case, which under (?i) stand for every cased letter.
bool isCaseProperty(std::string_view name) {
  for (std::string_view prefix : {"", "Is", "gc=", "general_category="}) {
    if (!name.starts_with(prefix)) continue;
    std::string_view rest = name.substr(prefix.size());
    if (rest == "Lu" || rest == "Ll" || rest == "Lt") return true;
  }
  return name == "IsUppercase" || name == "IsLowercase" || name == "IsTitlecase" ||
         name == "javaLowerCase" || name == "javaUpperCase" || name == "javaTitleCase";
}

class Translator {
 public:
  // groups: how many the whole pattern has, or -1 where not known yet.
  Translator(std::string_view pattern, int flags, int groups)
      : pattern_(pattern), flags_(flags), totalGroups_(groups) {}

  int groups() const { return groups_; }

  std::string run() {
    while (true) {
      skipComments();
      if (atEnd()) break;
      atom();
    }
    return std::move(out_);
  }

 private:
  bool atEnd() const { return pos_ >= pattern_.size(); }
  char peek(size_t ahead = 0) const {
    return pos_ + ahead < pattern_.size() ? pattern_[pos_ + ahead] : '\0';
  }
  bool unicodeCase() const { return (flags_ & (kUnicodeCase | kUnicodeClass)) != 0; }
  bool unicodeClasses() const { return (flags_ & kUnicodeClass) != 0; }
  // Case folding this translation spells out: ASCII letters only.
  bool asciiFold() const { return (flags_ & kCaseInsensitive) && !unicodeCase(); }

  [[noreturn]] void fail(const std::string& what) const {
    throw PatternSyntaxException(what + " near index " + std::to_string(pos_) + "\n" + std::string(pattern_));
  }

  char32_t nextCodePoint() {
    const auto* s = reinterpret_cast<const uint8_t*>(pattern_.data());
    int32_t i = static_cast<int32_t>(pos_);
    UChar32 c;
    U8_NEXT(s, i, static_cast<int32_t>(pattern_.size()), c);
    pos_ = static_cast<size_t>(i);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
  }

  // Under the comments flag, blanks and "#" comments to the line end are
  // no part of the pattern, inside sets too.
  void skipComments() {
    if (!(flags_ & kComments)) return;
    while (!atEnd()) {
      if (isPatternSpace(peek())) {
        ++pos_;
      } else if (peek() == '#') {
        while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
      } else {
        break;
      }
    }
  }

  void atom() {
    char c = peek();
    switch (c) {
      case '\\':
        escape();
        return;
      case '[':
        out_ += set();
        return;
      case '(':
        openGroup();
        return;
      case ')':
        ++pos_;
        if (!saved_.empty()) {
          flags_ = saved_.back();
          saved_.pop_back();
        }
        out_ += ')';
        return;
      case '{': {
        size_t close = pattern_.find('}', pos_);
        size_t stop = close == std::string_view::npos ? pos_ + 1 : close + 1;
        out_ += pattern_.substr(pos_, stop - pos_);
        pos_ = stop;
        return;
      }
      case '.':
        // ICU's "." takes CR LF as one character where "." matches line
        // ends; the platform's takes one character always.
        ++pos_;
        out_ += (flags_ & kDotAll) ? "[\\x{0}-\\x{10FFFF}]" : ".";
        return;
      case '^':
      case '$':
      case '|':
      case '*':
      case '+':
      case '?':
        ++pos_;
        out_ += c;
        return;
      default:
        literal(nextCodePoint());
    }
  }

  void literal(char32_t c) {
    if (asciiFold() && isAsciiLetter(c)) {
      out_ += '[';
      appendCodePoint(out_, c);
      appendCodePoint(out_, otherCase(c));
      out_ += ']';
    } else {
      appendCodePoint(out_, c);
    }
  }

  // ICU's own flags for the platform's: (?i) only where folding is Unicode.
  static int icuFlags(int flags) {
    int icu = flags & (kMultiline | kDotAll | kUnixLines);
    if ((flags & kCaseInsensitive) && (flags & (kUnicodeCase | kUnicodeClass))) icu |= kCaseInsensitive;
    return icu;
  }

  static std::string flagLetters(int icu) {
    std::string letters;
    if (icu & kCaseInsensitive) letters += 'i';
    if (icu & kMultiline) letters += 'm';
    if (icu & kDotAll) letters += 's';
    if (icu & kUnixLines) letters += 'd';
    return letters;
  }

  // "(?on-off" for the change of ICU's flags from one setting to another.
  static std::string flagChange(int from, int to) {
    int before = icuFlags(from);
    int after = icuFlags(to);
    std::string on = flagLetters(after & ~before);
    std::string off = flagLetters(before & ~after);
    return "(?" + on + (off.empty() ? "" : "-" + off);
  }

  void openGroup() {
    ++pos_;
    saved_.push_back(flags_);
    if (peek() != '?') {
      out_ += '(';
      ++groups_;
      return;
    }
    char kind = peek(1);
    if (kind == ':' || kind == '=' || kind == '!' || kind == '>') {
      out_ += pattern_.substr(pos_ - 1, 3);
      pos_ += 2;
      return;
    }
    if (kind == '<') {
      // Look-behind, or a named group copied with its name.
      size_t stop = peek(2) == '=' || peek(2) == '!' ? pos_ + 3 : pattern_.find('>', pos_);
      if (stop == std::string_view::npos) fail("named capturing group is missing trailing '>'");
      if (peek(2) != '=' && peek(2) != '!') {
        ++stop;
        ++groups_;
      }
      out_ += pattern_.substr(pos_ - 1, stop - pos_ + 1);
      pos_ = stop;
      return;
    }
    inlineFlags();
  }

  // "(?idmsuxU-idmsuxU)" for the rest of the group, or "(?flags:" opening
  // a group of its own.
  void inlineFlags() {
    ++pos_;  // "?"
    int flags = flags_;
    bool on = true;
    while (true) {
      char c = peek();
      int bit = 0;
      switch (c) {
        case 'i': bit = kCaseInsensitive; break;
        case 'd': bit = kUnixLines; break;
        case 'm': bit = kMultiline; break;
        case 's': bit = kDotAll; break;
        case 'u': bit = kUnicodeCase; break;
        case 'x': bit = kComments; break;
        case 'U': bit = kUnicodeClass; break;
        case 'c': bit = kCanonEq; break;
        case '-':
          on = false;
          ++pos_;
          continue;
        case ')':
        case ':':
          break;
        default:
          fail("Unknown inline modifier");
      }
      if (bit == 0) break;
      flags = on ? flags | bit : flags & ~bit;
      ++pos_;
    }
    std::string change = flagChange(flags_, flags);
    if (peek() == ')') {
      // Not a group: the flags hold to the end of the enclosing one.
      saved_.pop_back();
      if (change.size() > 2) out_ += change + ")";
    } else {
      out_ += change + ":";
    }
    ++pos_;
    flags_ = flags;
  }

  void escape() {
    ++pos_;
    if (atEnd()) fail("Unexpected internal error");
    char c = peek();
    if (const NamedSet* set = findSet(kEscapes, std::string_view(&c, 1))) {
      ++pos_;
      out_ += unicodeClasses() ? set->unicode : set->ascii;
      return;
    }
    switch (c) {
      case 'p':
      case 'P':
        ++pos_;
        out_ += property(c == 'P');
        return;
      case 'Q':
        ++pos_;
        quoted([this](char32_t q) { literal(q); });
        return;
      // ICU's \b is the platform's: between a letter or digit of any script
      // (or "_") and anything else.
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'G':
      case 'R':
      case 'X':
        ++pos_;
        out_ += '\\';
        out_ += c;
        return;
      case 'k':
        backReferenceByName();
        return;
      case 'N':
        copyBraced();
        return;
      default:
        break;
    }
    if (c >= '1' && c <= '9') {
      backReference();
      return;
    }
    literal(escapedCodePoint());
  }

  // "\Q...\E": every character up to "\E" (or the end) as itself.
  template <class Append>
  void quoted(Append append) {
    size_t stop = pattern_.find("\\E", pos_);
    size_t end = stop == std::string_view::npos ? pattern_.size() : stop;
    while (pos_ < end) append(nextCodePoint());
    pos_ = stop == std::string_view::npos ? end : end + 2;
  }

  void copyBraced() {
    size_t close = pattern_.find('}', pos_);
    if (close == std::string_view::npos) fail("Unclosed character name escape sequence");
    out_ += '\\';
    out_ += pattern_.substr(pos_, close + 1 - pos_);
    pos_ = close + 1;
  }

  // A group's text again: case-blind under (?i), as the platform's are.
  void appendReference(std::string_view reference) {
    out_ += (flags_ & kCaseInsensitive) ? "(?i:" : "(?:";
    out_ += reference;
    out_ += ')';
  }

  void backReferenceByName() {
    size_t close = pattern_.find('>', pos_);
    if (peek(1) != '<' || close == std::string_view::npos) fail("\\k is not followed by '<' for named capturing group");
    std::string reference = "\\" + std::string(pattern_.substr(pos_, close + 1 - pos_));
    pos_ = close + 1;
    appendReference(reference);
  }

  // "\n": as many digits as name a group opened so far; the rest are text.
  // A group the pattern does not have matches nothing.
  void backReference() {
    int number = peek() - '0';
    ++pos_;
    while (isAsciiDigit(static_cast<unsigned char>(peek()))) {
      int longer = number * 10 + (peek() - '0');
      if (longer > groups_) break;
      number = longer;
      ++pos_;
    }
    if (totalGroups_ >= 0 && number > totalGroups_) {
      out_ += "(?!)";
      return;
    }
    appendReference("\\" + std::to_string(number));
  }

  // The character an escape stands for: \t \n \r \f \a \e \cX \0ooo \xhh
  // \x{h...} \uhhhh, or an escaped character that is not a letter.
  char32_t escapedCodePoint() {
    char c = peek();
    ++pos_;
    switch (c) {
      case 't': return '\t';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'f': return '\f';
      case 'a': return 0x07;
      case 'e': return 0x1B;
      case 'c':
        if (atEnd()) fail("Illegal control escape sequence");
        return static_cast<char32_t>(pattern_[pos_++] ^ 64);
      case '0': return octal();
      case 'x': return hex();
      case 'u': return unicodeEscape();
      default: break;
    }
    if (isAsciiLetter(static_cast<unsigned char>(c))) {
      --pos_;
      fail("Illegal/unsupported escape sequence");
    }
    --pos_;
    return nextCodePoint();
  }

  char32_t octal() {
    if (!isOctal(peek())) fail("Illegal octal escape sequence");
    int digits = peek() <= '3' && isOctal(peek(1)) && isOctal(peek(2)) ? 3 : isOctal(peek(1)) ? 2 : 1;
    char32_t value = 0;
    for (int i = 0; i < digits; ++i) value = value * 8 + static_cast<char32_t>(pattern_[pos_++] - '0');
    return value;
  }

  char32_t hexDigits(size_t count) {
    char32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
      int digit = hexValue(peek());
      if (digit < 0) fail("Illegal hexadecimal escape sequence");
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return value;
  }

  char32_t hex() {
    if (peek() != '{') return hexDigits(2);
    ++pos_;
    size_t close = pattern_.find('}', pos_);
    if (close == std::string_view::npos || close == pos_ || close - pos_ > 8) fail("Unclosed hexadecimal escape sequence");
    char32_t value = hexDigits(close - pos_);
    ++pos_;
    if (value > 0x10FFFF) fail("Hexadecimal codepoint is too big");
    return value;
  }

  // \uhhhh; a high surrogate written before its low one is one character.
  char32_t unicodeEscape() {
    char32_t unit = hexDigits(4);
    if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      size_t at = pos_;
      pos_ += 2;
      char32_t low = hexDigits(4);
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      pos_ = at;
    }
    return unit;
  }

  // After "\p" or "\P": "{name}" or a one-letter name.
  std::string property(bool negated) {
    std::string name;
    if (peek() == '{') {
      size_t close = pattern_.find('}', pos_);
      if (close == std::string_view::npos) fail("Unclosed character family");
      name = std::string(pattern_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else {
      if (atEnd()) fail("Illegal character family");
      name = std::string(1, pattern_[pos_++]);
    }
    std::string set = propertySet(name);
    if (!negated) return set;
    if (set.starts_with("\\p{")) return "\\P" + set.substr(2);
    return "[^" + set + "]";
  }

  std::string propertySet(std::string_view name) const {
    bool fold = (flags_ & kCaseInsensitive) != 0;
    if (const NamedSet* set = findSet(kPosix, name)) {
      if (fold && (name == "Lower" || name == "Upper")) {
        return unicodeClasses() ? "[\\p{Lowercase}\\p{Uppercase}]" : "[a-zA-Z]";
      }
      return unicodeClasses() ? set->unicode : set->ascii;
    }
    if (fold && isCaseProperty(name)) return "[\\p{Lu}\\p{Ll}\\p{Lt}\\p{Lowercase}\\p{Uppercase}]";
    if (const NamedSet* set = findSet(kJavaProperties, name)) return set->ascii;
    if (name.empty()) fail("Unknown character property name {}");
    return "\\p{" + std::string(name) + "}";
  }

  // ---- sets ----

  // Counts the sets (and intersections) open while it lives.
  class Nesting {
   public:
    explicit Nesting(Translator& t) : t_(t) {
      if (++t_.setDepth_ > kMaxSetDepth) t_.fail("Character classes nest too deep");
    }
    ~Nesting() { --t_.setDepth_; }

   private:
    Translator& t_;
  };

  // "[...]" as an ICU set.
  std::string set() {
    Nesting nesting(*this);
    ++pos_;
    bool negated = peek() == '^';
    if (negated) ++pos_;
    std::string body = setBody();
    ++pos_;  // "]"
    return (negated ? "[^" : "[") + body + "]";
  }

  // The items of a set up to its "]" (left unread): ranges, characters
  // and nested sets make a union, "&&" intersects all before it with the
  // items up to the next "&" or "]". A "]" first in the set is a character.
  std::string setBody() {
    std::string items;
    bool any = false;
    while (true) {
      skipComments();
      if (atEnd()) fail("Unclosed character class");
      char c = peek();
      if (c == ']' && any) break;
      if (c == '&' && peek(1) == '&') {
        pos_ += 2;
        // Each intersection wraps what comes before it.
        if (++intersections_ > kMaxSetDepth) fail("Too many intersections in character classes");
        std::string right = intersected();
        if (!any && right.empty()) fail("Bad class syntax");
        if (!right.empty()) items = any ? "[[" + items + "]&&[" + right + "]]" : right;
        any = true;
        continue;
      }
      any = true;
      items += c == '[' ? set() : setItem();
    }
    return items;
  }

  // The right side of "&&": items up to "&" or "]".
  std::string intersected() {
    std::string items;
    while (true) {
      skipComments();
      if (atEnd()) fail("Unclosed character class");
      if (peek() == ']' || peek() == '&') return items;
      items += peek() == '[' ? set() : setItem();
    }
  }

  std::string setItem() {
    char32_t low;
    if (peek() == '\\') {
      char c = peek(1);
      if (const NamedSet* set = findSet(kEscapes, std::string_view(&c, 1))) {
        pos_ += 2;
        return unicodeClasses() ? set->unicode : set->ascii;
      }
      if (c == 'p' || c == 'P') {
        pos_ += 2;
        return property(c == 'P');
      }
      if (c == 'Q') {
        pos_ += 2;
        std::string chars;
        quoted([&](char32_t q) { chars += single(q); });
        return chars;
      }
      if (c == 'b' || c == 'B') {
        ++pos_;
        fail("Illegal/unsupported escape sequence");
      }
      ++pos_;
      low = escapedCodePoint();
    } else {
      low = nextCodePoint();
    }
    skipComments();
    if (peek() == '-' && peek(1) != ']' && peek(1) != '[' && pos_ + 1 < pattern_.size()) {
      ++pos_;
      char32_t high;
      if (peek() == '\\') {
        ++pos_;
        if (atEnd()) fail("Unclosed character class");
        high = escapedCodePoint();
      } else {
        high = nextCodePoint();
      }
      if (high < low) fail("Illegal character range");
      return range(low, high);
    }
    return single(low);
  }

  std::string single(char32_t c) const {
    std::string out;
    appendCodePoint(out, c);
    if (asciiFold() && isAsciiLetter(c)) appendCodePoint(out, otherCase(c));
    return out;
  }

  // A range; under ASCII folding with the other case of its ASCII letters.
  std::string range(char32_t low, char32_t high) const {
    std::string out;
    appendCodePoint(out, low);
    out += '-';
    appendCodePoint(out, high);
    if (!asciiFold()) return out;
    for (auto [first, last] : {std::pair<char32_t, char32_t>{'A', 'Z'}, {'a', 'z'}}) {
      char32_t from = std::max(low, first);
      char32_t to = std::min(high, last);
      if (from > to) continue;
      appendCodePoint(out, otherCase(from));
      out += '-';
      appendCodePoint(out, otherCase(to));
    }
    return out;
  }

  std::string_view pattern_;
  size_t pos_ = 0;
  int flags_;
  std::vector<int> saved_;  // the flags outside each open group
  int groups_ = 0;  // opened so far
  int totalGroups_;
  int setDepth_ = 0;
  int intersections_ = 0;
  std::string out_;
};

}  // namespace

std::string RegexSyntax::toIcu(std::string_view pattern, int flags) {
  // A first pass counts the groups that back references may name.
  Translator counting(pattern, flags, -1);
  counting.run();
  return Translator(pattern, flags, counting.groups()).run();
}

}  // namespace platform
