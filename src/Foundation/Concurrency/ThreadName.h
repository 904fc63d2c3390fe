#pragma once

#include <string>
#include <string_view>

namespace zentavo {

// Names the calling thread as `top`, `ps -L` and debuggers show it. Linux keeps at most 15
// bytes; a longer name is cut there (at a character boundary of plain ASCII names, which is all
// the process uses). Never fails: a name the system refuses leaves the old one.
void nameCurrentThread(std::string_view name);

// The calling thread's name, as the system keeps it.
[[nodiscard]] std::string currentThreadName();

}  // namespace zentavo
