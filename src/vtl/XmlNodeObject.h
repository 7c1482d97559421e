#pragma once

#include <string>

#include "vtl/Object.h"
#include "vtl/XmlContent.h"
#include "xml/Element.h"

namespace vtl {

// A node of an element's content that is no element, as nodeIterator()
// gives it: a text run (org.dom4j.tree.DefaultText), a CDATA section,
// a comment or a processing instruction, with its text and parent.
class XmlNodeObject : public Object {
 public:
  XmlNodeObject(XmlContent::Node node, xml::Element parent) : node_(std::move(node)), parent_(std::move(parent)) {}

  std::string className() const override;
  bool invoke(std::string_view name, std::span<const Value> args, Value& result) override;
  std::string toString() const override;

 private:
  int32_t nodeType() const;
  std::string asXML() const;

  XmlContent::Node node_;
  xml::Element parent_;
};

}  // namespace vtl
