#pragma once

#include <functional>

namespace killpoint {

// Runs step in a child process that ends, as a kill would end it, just
// before its renames and deletes of files (rename, unlink) number more than
// steps: nothing after is done, no destructor runs. True when step ran to
// its end within that number, false when it was cut off. The program's own
// rename and unlink pass through here; they act as usual outside such a child.
bool runUntil(int steps, const std::function<void()>& step);

}  // namespace killpoint
