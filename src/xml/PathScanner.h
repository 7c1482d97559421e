#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

// Reads the few attribute values a caller asks for out of a document, in one
// forward pass that builds no document: the text is pulled a byte at a time
// and only the names of the open elements, the attribute names of the tag
// being read and the values asked for are kept. A document of any size
// costs no more than that.
//
// The pass takes what SAXReader takes: the same characters (a leading
// byte-order mark skipped, malformed UTF-8 read as U+FFFD, control
// characters refused), the same markup and the same checks, so that a text
// either reader refuses fails here with DocumentException as well ("Error on
// line L, column C: ...", the wording may differ).
class PathScanner {
 public:
  // The text, a piece at a time.
  class Source {
   public:
    // Fills buffer with up to size next bytes; how many, 0 at the end of
    // the text.
    virtual size_t read(unsigned char* buffer, size_t size) = 0;

   protected:
    ~Source() = default;
  };

  // A text in memory as a source.
  class Text : public Source {
   public:
    explicit Text(std::string_view text) : text_(text) {}
    size_t read(unsigned char* buffer, size_t size) override;

   private:
    std::string_view text_;
    size_t at_ = 0;
  };

  // Asks for an attribute of the element reached from the root by path: at
  // each step the first child element with that name, as Element::element
  // finds it, and on the last the attribute as Element::attributeValue
  // finds it. The result is the index to read the value with.
  size_t want(const std::vector<std::string>& path, const std::string& attribute);

  // Reads the whole text; fails with DocumentException where a document
  // reader would. The values of an earlier pass are forgotten first.
  void scan(Source& source);
  void scan(std::string_view text);

  // The value found by the last pass, or nothing when the element or the
  // attribute is absent.
  const std::optional<std::string>& value(size_t index) const { return wants_[index].value; }

 private:
  struct Step {
    std::string name;                 // matched against the local part
    std::vector<size_t> children;     // steps below
    std::vector<size_t> wants;        // attributes asked for here
    bool taken = false;               // the first such element was met
  };
  struct Want {
    size_t step;
    std::string attribute;
    std::optional<std::string> value;
  };

  void reset();
  // Characters: the repaired, checked bytes of the text.
  int peek();
  int get();
  void decodeNext();
  [[noreturn]] void fail(const std::string& what) const;
  void expect(std::string_view text, const char* what);
  void skipSpace();
  // Reads up to and past end; fails at the end of the text.
  void skipPast(std::string_view end, const char* what);

  void content();
  void text();
  // Reads a reference after "&"; appends its character to out, if given.
  void reference(std::string* out);
  void markup();
  void declarationOrSection();
  void doctype();
  void skipQuoted(int quote);
  void processingInstruction();
  void startTag();
  void endTag();
  // An attribute's name, "=", and quoted value; returns the name. The
  // XML declaration's values are not checked: the reader takes any text.
  std::string attribute(std::optional<size_t> step, bool checked);
  // Fails when the tag named the attribute before.
  void requireNew(const std::string& attribute);
  // The name that starts here (its first character checked by the caller).
  std::string name();
  // The step a new element matches, or nothing.
  std::optional<size_t> match(std::string_view qname);
  void bind(std::string_view prefix);
  void requireBound(std::string_view prefix);
  // Ends the declarations made since boundNames_ had mark bytes.
  void unbindTo(size_t mark);

  std::vector<Step> steps_{Step()};
  std::vector<Want> wants_;

  // The next byte of the source, or -1 at its end.
  int nextByte() {
    if (inputAt_ == inputEnd_) {
      inputAt_ = 0;
      inputEnd_ = source_->read(input_, sizeof input_);
      if (inputEnd_ == 0) return -1;
    }
    return input_[inputAt_++];
  }

  Source* source_ = nullptr;
  unsigned char input_[4096];
  size_t inputAt_ = 0, inputEnd_ = 0;
  // Raw bytes read ahead to decide a sequence; characters decoded ahead.
  unsigned char ahead_[4];
  size_t aheadCount_ = 0;
  unsigned char decoded_[4];
  size_t decodedLength_ = 0, decodedAt_ = 0;
  bool ended_ = false;
  int64_t offset_ = 0;
  int64_t line_ = 1, column_ = 1;

  int depth_ = 0;
  int roots_ = 0;
  // Names of the open elements, each ended by a NUL, which no name holds.
  std::string open_;
  // The steps of the open elements that matched one: always the outermost.
  std::vector<size_t> openSteps_;
  // Prefixes declared in scope, in order, each ended by a NUL; for each
  // open element that declared some, its depth and boundNames_'s size
  // before it.
  std::string boundNames_;
  std::vector<std::pair<int, size_t>> boundMarks_;
  // How many declarations of each prefix are in scope, probed in place by
  // the prefix's hash; a slot whose count went to 0 may be taken again.
  struct PrefixSlot {
    size_t hash = 0;  // 0: never taken
    size_t at = 0;    // where the outermost declaration in scope stands in boundNames_
    uint32_t count = 0;
  };
  std::vector<PrefixSlot> prefixes_;
  size_t prefixesTaken_ = 0;
  // The slot counting the prefix, or nothing when it is not in scope.
  PrefixSlot* inScope(std::string_view prefix, size_t hash);
  // The attribute names of the tag being read, each ended by a NUL, and
  // their hashes once the tag is long.
  std::string tagNames_;
  size_t tagCount_ = 0;
  // The names' hashes once the tag is long, probed in place (0: free), at
  // most half full: 16 bytes or less for each name.
  std::vector<size_t> tagHashes_;
  // Adds a hash; false when it was there.
  bool addHash(size_t hash);
};

}  // namespace xml
