/*
 * Formats printf-style text under the "C" locale by switching the calling thread to it for the
 * length of the call and then restoring the previous one.
 */
#include "Foundation/Formatting/NumberFormatting.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace zentavo {
namespace {

// The "C" locale, made once; uselocale() switches only the calling thread.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

std::string formatString(const char* pattern, ...) {
    const locale_t previous = uselocale(cLocale());
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    // The measuring pass uses up its argument list, so the writing pass needs one of its own.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text;
    // A formatting error (negative length) and an empty result both return an empty string.
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
    }
    va_end(arguments);
    uselocale(previous);
    return text;
}

std::string fixed(double value, int decimals) {
    return formatString("%.*f", decimals, value);
}

}  // namespace zentavo
