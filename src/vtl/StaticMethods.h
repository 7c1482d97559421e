#pragma once

#include <span>
#include <string_view>

#include "vtl/Value.h"

namespace vtl {

// The public static methods of the Java classes of texts, integers and
// truth values (String, Integer, Boolean), which templates reach through
// any value of the class, as Java's introspection finds them:
// $n.parseInt('17'), $n.toHexString(255), $b.parseBoolean('TRUE'),
// $s.valueOf(5). An int parameter takes an integer, a String parameter a
// text or null.
class StaticMethods {
 public:
  // Runs name(args) of the target's class into result; false when the
  // class has no such method for these arguments. Fails as Java's methods
  // fail (NumberFormatException, NullPointerException, ...).
  static bool invoke(const Value& target, std::string_view name, std::span<const Value> args,
                     Value& result);
};

}  // namespace vtl
