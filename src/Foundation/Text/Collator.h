#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zentavo {

enum class ComparisonResult { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

// Linguistic ordering for the user's locale, for lists a person reads. Immutable after
// construction and safe to share between threads.
class Collator {
public:
    // A locale such as "de_DE" or "sv"; an unknown one falls back to the root order.
    explicit Collator(const std::string& localeIdentifier);

    // The collator of the user's locale (LC_ALL, then LC_COLLATE, then LANG; "C",
    // "POSIX" and nothing give "en_US_POSIX").
    [[nodiscard]] static std::shared_ptr<const Collator> current();
    // Tests pin the locale that current() uses; nullopt returns to the environment's.
    static void overrideCurrentLocale(std::optional<std::string> localeIdentifier);
    // The locale identifier named by a POSIX locale value ("de_DE.UTF-8@euro" -> "de_DE").
    [[nodiscard]] static std::string localeIdentifierFromPosix(std::string_view value);

    [[nodiscard]] const std::string& localeIdentifier() const noexcept { return localeIdentifier_; }

    // Case-sensitive linguistic comparison.
    [[nodiscard]] ComparisonResult compare(std::string_view a, std::string_view b) const;
    // Ignores case (accents still count): "apple" and "APPLE" are the same.
    [[nodiscard]] ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) const;
    // The order of file browsers: case-insensitive, digits compared as numbers
    // ("File 2" before "File 10"); strings that differ only in case still get a fixed
    // order, so only canonically equivalent strings compare the same.
    [[nodiscard]] ComparisonResult standardCompare(std::string_view a, std::string_view b) const;

private:
    struct Orders;

    std::string localeIdentifier_;
    std::shared_ptr<const Orders> orders_;
};

// The two comparisons as the platform's strings offer them, in the user's locale.
[[nodiscard]] ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
[[nodiscard]] ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);

}  // namespace zentavo
