#pragma once

#include <string>

#include "vtl/Object.h"

namespace vtl {

// The qualified name of an XML element or attribute as getQName gives it
// (org.dom4j.QName): local name, prefix and namespace URI. Two are equal
// when their local names and URIs are.
class XmlQNameObject : public Object {
 public:
  XmlQNameObject(std::string name, std::string prefix, std::string uri)
      : name_(std::move(name)), prefix_(std::move(prefix)), uri_(std::move(uri)) {}

  std::string className() const override { return "org.dom4j.QName"; }
  bool invoke(std::string_view name, std::span<const Value> args, Value& result) override;
  std::string toString() const override;
  bool equals(const Object& other) const override;
  int32_t hashCode() const override;

 private:
  std::string qualifiedName() const { return prefix_.empty() ? name_ : prefix_ + ":" + name_; }

  std::string name_;
  std::string prefix_;
  std::string uri_;
};

}  // namespace vtl
