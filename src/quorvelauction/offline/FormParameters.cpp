#include "quorvelauction/offline/FormParameters.h"

#include <algorithm>
#include <string>

#include "platform/Charset.h"
#include "quorvelauction/common/XMLUtils.h"

namespace quorvelauction::offline {

namespace {

// Room for the euro signs that decoding a value may write as "&euro;",
// three bytes more each: every one begins with the byte E2 or "%E2".
int64_t euroRoom(std::string_view piece) {
  int64_t n = 0;
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\xE2') {
      ++n;
    } else if (piece[i] == '%' && i + 2 < piece.size() && (piece[i + 1] | 0x20) == 'e' && piece[i + 2] == '2') {
      ++n;
    }
  }
  return 3 * n;
}

}  // namespace

// A form body (bytes) has each key and value decoded from UTF-8 on its own,
// which gives what decoding it whole would, since "&" and "=" never lie
// inside a character: the body is never held decoded whole.
platform::Properties FormParameters::parse(std::string_view text, bool bytes, RequestMemory* memory) {
  auto charge = [memory](int64_t n) {
    if (memory) memory->charge(n);
  };
  auto release = [memory](int64_t n) {
    if (memory) memory->release(n);
  };
  platform::Properties props;
  // Empty pieces at the end are no pieces, as a split drops them.
  if (text.find('&') != std::string_view::npos) {
    while (!text.empty() && text.back() == '&') text.remove_suffix(1);
    if (text.empty()) return props;
  }
  for (size_t start = 0;;) {
    const size_t end = std::min(text.find('&', start), text.size());
    const std::string_view piece = text.substr(start, end - start);
    const size_t eq = piece.find('=');
    if (eq == std::string::npos) {
      charge(RequestMemory::kEntryBytes);
      props.setProperty("", "");
    } else {
      const std::string_view key = piece.substr(0, eq), value = piece.substr(eq + 1);
      if (!bytes) {
        // A query is text already; the key is held twice by the table.
        const int64_t room = RequestMemory::kEntryBytes + 2 * static_cast<int64_t>(key.size()) +
                             static_cast<int64_t>(value.size()) + euroRoom(value);
        charge(room);
        std::string decoded = common::XMLUtils::unescape(value);
        release(room - RequestMemory::kEntryBytes - 2 * static_cast<int64_t>(key.size()) -
                static_cast<int64_t>(decoded.size()));
        props.put(std::string(key), std::move(decoded));
      } else {
        const int64_t keyRoom = 2 * RequestMemory::decodedBound(key);
        const int64_t textRoom = RequestMemory::decodedBound(value);
        const int64_t valueRoom = textRoom + euroRoom(value);
        charge(RequestMemory::kEntryBytes + keyRoom + textRoom + valueRoom);
        std::string name = platform::Charset::utf8().decode(key);
        std::string decoded;
        {
          const std::string valueText = platform::Charset::utf8().decode(value);
          decoded = common::XMLUtils::unescape(valueText);
        }
        release(keyRoom - 2 * static_cast<int64_t>(name.size()) + textRoom + valueRoom -
                static_cast<int64_t>(decoded.size()));
        props.put(std::move(name), std::move(decoded));
      }
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return props;
}

}  // namespace quorvelauction::offline
