#pragma once

#include <string_view>
#include <vector>

#include "xml/NameCounts.h"

namespace xml::detail {

// The well-formedness rules that pugixml does not enforce, checked on the
// source text of a document pugixml has accepted: one root element and no
// text outside it, references only to the five predefined entities or to
// valid characters, no "<" in attribute values, no "]]>" in text, no
// attribute twice in a tag, every prefix bound, the XML declaration only at
// the very start. One pass over the text, no recursion. A violation fails
// with DocumentException giving line and column.
class SourceChecker {
 public:
  explicit SourceChecker(std::string_view source) : s_(source) {}

  void run();

 private:
  [[noreturn]] void fail(size_t at, const std::string& what) const;
  size_t skipPast(size_t from, std::string_view end) const;
  size_t skipQuoted(size_t j) const;
  void text();
  void reference(size_t at);
  void processingInstruction();
  void doctype();
  void endTag();
  void startTag();
  void requireBound(std::string_view prefix, size_t at) const;
  void bind(std::string_view prefix);
  // Drops the declarations made since bound_ had mark entries.
  void unbindTo(size_t mark);

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
  int roots_ = 0;
  // Declared prefixes in scope, in declaration order, so that an element's
  // end undoes its own; inScope_ counts the declarations of each, so that a
  // use is checked in constant time however many are in scope.
  std::vector<std::string_view> bound_;
  NameCounts inScope_;
  std::vector<size_t> marks_;  // bound_ sizes of the open elements
  std::vector<std::pair<std::string_view, size_t>> attributes_;  // of the current tag
  NameCounts manyAttributes_;  // the same, for long tags
};

}  // namespace xml::detail
