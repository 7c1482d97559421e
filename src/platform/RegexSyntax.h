#pragma once

#include <string>
#include <string_view>

namespace platform {

// Rewrites a pattern in the platform's (Java) syntax into the matcher's
// (ICU) syntax with the same meaning. The two differ where ICU reads
// Unicode and the platform ASCII: \w, \d, \s, the POSIX properties
// (\p{Alpha}, ...) and case folding under (?i) are ASCII unless the pattern
// asks for Unicode with (?U) (or (?u) for case), flags ICU does not know.
// (\b is Unicode in both: letters and digits of any script.) And the
// platform reads "[[:alpha:]]" as the characters ":alph", where ICU
// sees a POSIX class. Case folding is spelled out in the result, so it is
// compiled without ICU's case-insensitive flag.
class RegexSyntax {
 public:
  // flags: the platform's flag values (CASE_INSENSITIVE 0x02, MULTILINE
  // 0x08, DOTALL 0x20) given with the pattern. Fails with
  // PatternSyntaxException where the platform refuses the pattern and the
  // matcher would read it otherwise.
  static std::string toIcu(std::string_view pattern, int flags);
};

}  // namespace platform
