#include "vtl/XmlNodeObject.h"

#include "vtl/Value.h"
#include "vtl/XmlValues.h"

namespace vtl {

namespace {

using Kind = XmlContent::Node::Kind;

// The text as XML writes it between tags.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string XmlNodeObject::className() const {
  switch (node_.kind) {
    case Kind::kCData: return "org.dom4j.tree.DefaultCDATA";
    case Kind::kComment: return "org.dom4j.tree.DefaultComment";
    case Kind::kInstruction: return "org.dom4j.tree.DefaultProcessingInstruction";
    default: return "org.dom4j.tree.DefaultText";
  }
}

int32_t XmlNodeObject::nodeType() const {
  switch (node_.kind) {
    case Kind::kCData: return 4;
    case Kind::kComment: return 8;
    case Kind::kInstruction: return 7;
    default: return 3;
  }
}

std::string XmlNodeObject::asXML() const {
  switch (node_.kind) {
    case Kind::kCData: return "<![CDATA[" + node_.text + "]]>";
    case Kind::kComment: return "<!--" + node_.text + "-->";
    case Kind::kInstruction: return "<?" + node_.text + "?>";
    default: return escaped(node_.text);
  }
}

bool XmlNodeObject::invoke(std::string_view name, std::span<const Value> args, Value& result) {
  if (!args.empty()) return false;
  if (name == "getText" || name == "getStringValue") {
    result = Value(node_.text);
  } else if (name == "getNodeType") {
    result = Value(nodeType());
  } else if (name == "getName") {
    result = Value();
  } else if (name == "getParent") {
    result = XmlValues::of(parent_);
  } else if (name == "asXML") {
    result = Value(asXML());
  } else {
    return false;
  }
  return true;
}

std::string XmlNodeObject::toString() const {
  const char* kind = node_.kind == Kind::kCData     ? "CDATA"
                     : node_.kind == Kind::kComment ? "Comment"
                     : node_.kind == Kind::kText    ? "Text"
                                                    : "ProcessingInstruction";
  return Object::toString() + " [" + kind + ": \"" + node_.text + "\"]";
}

}  // namespace vtl
