#pragma once

#include <string_view>

#include "platform/Properties.h"

namespace quorvelauction::offline {

// The property table of a query or form body: pieces at "&", each split at
// its first "="; keys as sent, values decoded.
class FormParameters {
 public:
  // bytes: a form body, whose keys and values are decoded from UTF-8; a
  // query is text already.
  static platform::Properties parse(std::string_view text, bool bytes);
};

}  // namespace quorvelauction::offline
