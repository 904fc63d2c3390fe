/*
 * Raises the process's soft descriptor limit, reads back what is in force, and words the error
 * shown when that is too low.
 */
#include "Foundation/Files/OpenFileLimit.h"

#include <sys/resource.h>

#include <limits>
#include <string>

namespace zentavo {

std::uint64_t raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return openFileLimit();
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // The result can be ignored because the limit is read again below.
        static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
    }
    return openFileLimit();
}

std::uint64_t openFileLimit() {
    rlimit limit{};
    // A failed query also counts as no limit, so callers need no error path.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string OpenFileLimitError::message() const {
    return "Could not open " + path_.string() + ": it needs more files open at once than this system allows a process (" +
           std::to_string(limit_) + ").";
}

}  // namespace zentavo
