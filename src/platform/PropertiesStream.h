#pragma once

#include <cstddef>
#include <string>

#include "platform/InputStream.h"

namespace platform {

// Reads a properties file entry by entry as Properties::load reads it, but
// holds no value: a value is handed over a byte at a time, in UTF-8, so that
// a file of any size costs this reader its buffer and the start of a key.
// Entries come in file order; a key given twice is given twice.
class PropertiesStream {
 public:
  // The bytes of a key that are kept; longer keys are cut (keyCut()).
  static constexpr size_t kKeyLimit = 64;

  explicit PropertiesStream(InputStream& in) : in_(in) {}
  PropertiesStream(const PropertiesStream&) = delete;
  PropertiesStream& operator=(const PropertiesStream&) = delete;

  // Moves to the next entry, past what is left of the current value; false
  // at the end of the file. Fails with IllegalArgumentException("Malformed
  // \\uxxxx encoding.") where load does.
  bool next();
  // The current entry's key, unescaped: its first kKeyLimit bytes.
  const std::string& key() const { return key_; }
  bool keyCut() const { return keyCut_; }
  // The next byte of the current entry's value, or -1 at its end; fails as
  // next() does.
  int valueByte();
  // Fills buffer with up to size next bytes of the value; how many, 0 at
  // its end.
  size_t readValue(char* buffer, size_t size);

 private:
  // The UTF-8 bytes one code unit completes: at most a "?" and a code point.
  struct Bytes {
    char data[8];
    size_t size = 0;
    void add(char c) { data[size++] = c; }
  };
  // Resolves the escapes of a key or value and writes its code units as
  // UTF-8, as the table's loading does.
  class Unescaper {
   public:
    // Takes one code unit of the escaped text.
    void add(char16_t c, Bytes& out);
    // The end of the text: fails on an unfinished \u escape.
    void finish(Bytes& out);
    // No escape or surrogate pending: a plain ASCII character stands for itself.
    bool plain() const { return state_ == State::kPlain && high_ == 0; }

   private:
    void emit(char16_t c, Bytes& out);
    enum class State { kPlain, kEscape, kHex } state_ = State::kPlain;
    int digits_ = 0;
    char16_t value_ = 0;
    char16_t high_ = 0;  // a lead surrogate waiting for its trail
  };

  // Code units of the file (ISO-8859-1), -1 at its end.
  int unit();
  int peekUnit();
  // The characters of the current logical line, -1 at its end: comment and
  // blank lines skipped, continuation lines joined, escape pairs kept.
  int lineChar();
  void startLine();
  void skipRestOfLine();

  InputStream& in_;
  char buffer_[8192];
  int length_ = 0, position_ = 0;
  bool eof_ = false;

  // The logical line being read.
  bool lineEnded_ = true;
  bool lineFound_ = false;  // at its end: there was a line, if an empty one
  bool skipWhiteSpace_ = true, appendedLineBegin_ = false, skipLineFeed_ = false;
  bool newLine_ = true, commentLine_ = false;
  bool backslash_ = false;  // an escaping backslash whose pair is not yet read
  int queued_ = -1;         // the character after a backslash given out
  size_t given_ = 0;        // characters given out of this line

  std::string key_;
  bool keyCut_ = false;
  // The value's first character, read with the key's end, until taken.
  static constexpr int kTaken = -2;
  int valueFirst_ = kTaken;
  bool inValue_ = false;
  Unescaper value_;
  Bytes bytes_;  // value bytes decoded and not yet given
  size_t bytesAt_ = 0;
};

}  // namespace platform
