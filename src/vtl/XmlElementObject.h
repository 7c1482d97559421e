#pragma once

#include "vtl/Object.h"
#include "xml/Element.h"

namespace vtl {

// An XML element seen from a template (org.dom4j.tree.DefaultElement).
class XmlElementObject : public Object {
 public:
  explicit XmlElementObject(xml::Element element) : element_(std::move(element)) {}

  std::string className() const override { return "org.dom4j.tree.DefaultElement"; }
  bool invoke(std::string_view name, std::span<const Value> args, Value& result) override;
  std::string toString() const override;
  bool equals(const Object& other) const override;

  // "/shop/item[2]/name": the steps from the root down, each with its
  // position among the siblings of its name where it has such siblings.
  static std::string uniquePath(const xml::Element& element);

 private:
  xml::Element element_;
};

}  // namespace vtl
