#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vtl {

// The direct content of one element, read from its XML text (as the
// element's asXML writes it): the nodes it holds (text runs, CDATA
// sections, comments, instructions, elements) in document order and the
// text of all its descendants joined, which the element handle does not
// give in document order.
class XmlContent {
 public:
  // One direct node with its text (none for an element: elements come in
  // the order the element's elements() gives them).
  struct Node {
    enum class Kind { kElement, kText, kCData, kComment, kInstruction };
    Kind kind;
    std::string text;
  };

  explicit XmlContent(std::string_view xml);

  int nodeCount() const { return static_cast<int>(nodes_.size()); }
  const std::vector<Node>& nodes() const { return nodes_; }
  const std::string& stringValue() const { return stringValue_; }

 private:
  void scan(std::string_view xml);
  void noteMarkup(std::string_view xml, size_t at);
  size_t skipMarkup(std::string_view xml, size_t at, int& depth);
  static std::string resolved(std::string_view text);

  std::vector<Node> nodes_;
  std::string stringValue_;
};

}  // namespace vtl
