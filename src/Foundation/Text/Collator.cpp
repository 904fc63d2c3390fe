/*
 * Orders strings by ICU's linguistic rules for one locale. makeCollator() prepares the ICU
 * objects, a Collator keeps three of them, and each comparison passes one or more to collate(),
 * which turns ICU's answer into a ComparisonResult. Collator::current() picks the locale from the
 * override or the environment and keeps the last collator built in a state shared by the whole
 * process, under a mutex. The comparisons themselves run outside that lock.
 */
#include "Foundation/Text/Collator.h"

#include "Foundation/Text/TextOperations.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace zentavo {

namespace {

// Returns null when ICU can supply not even the root collator; collate() then falls back to byte
// order.
std::shared_ptr<const icu::Collator> makeCollator(const std::string& localeIdentifier,
                                                  icu::Collator::ECollationStrength strength, bool numeric) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's en_US_POSIX tailoring orders every capital before every small letter at primary
    // strength, so case-insensitive comparison would still see case. A C or POSIX process
    // locale says nothing about the user's language, so it collates by the root rules.
    const icu::Locale locale =
        localeIdentifier == "en_US_POSIX" ? icu::Locale::getRoot() : icu::Locale(localeIdentifier.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // ICU functions do nothing when handed a failing status, so the first attempt's error is
        // cleared before the root rules are tried.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator) {
        return nullptr;
    }
    collator->setStrength(strength);
    status = U_ZERO_ERROR;
    // With normalization on, combining marks typed in a different but equivalent order still
    // compare the same.
    collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (numeric) {
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    return std::shared_ptr<const icu::Collator>(std::move(collator));
}

ComparisonResult toResult(UCollationResult result) {
    switch (result) {
    case UCOL_LESS:
        return ComparisonResult::orderedAscending;
    case UCOL_GREATER:
        return ComparisonResult::orderedDescending;
    case UCOL_EQUAL:
        break;
    }
    return ComparisonResult::orderedSame;
}

// Without a collator the order is that of the bytes, so "Z" comes before "a". An ICU error during
// the comparison counts as orderedSame.
ComparisonResult collate(const icu::Collator* collator, std::string_view a, std::string_view b) {
    if (collator == nullptr) {
        const int order = a.compare(b);
        return order < 0 ? ComparisonResult::orderedAscending
                         : (order > 0 ? ComparisonResult::orderedDescending : ComparisonResult::orderedSame);
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    return U_SUCCESS(status) ? toResult(result) : ComparisonResult::orderedSame;
}

// The mutex guards both other members. `cached` may lag behind the wanted locale until the next
// current() compares the identifiers.
struct CurrentState {
    std::mutex mutex;
    std::optional<std::string> override;
    std::shared_ptr<const Collator> cached;
};

CurrentState& currentState() {
    static CurrentState state;
    return state;
}

// The first variable that is set and not empty decides, even when it names no language: LC_ALL=C
// with LANG=de_DE.UTF-8 gives "en_US_POSIX".
std::string environmentLocale() {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return Collator::localeIdentifierFromPosix(value);
        }
    }
    return "en_US_POSIX";
}

}  // namespace

// One ICU collator per strength: their attributes are fixed at construction so that the
// comparisons, which only call const members, may run on many threads at once.
struct Collator::Orders {
    std::shared_ptr<const icu::Collator> tertiary;
    std::shared_ptr<const icu::Collator> secondary;
    std::shared_ptr<const icu::Collator> numericSecondary;
};

Collator::Collator(const std::string& localeIdentifier)
    : localeIdentifier_(localeIdentifier),
      orders_(std::make_shared<const Orders>(Orders{makeCollator(localeIdentifier, icu::Collator::TERTIARY, false),
                                                    makeCollator(localeIdentifier, icu::Collator::SECONDARY, false),
                                                    makeCollator(localeIdentifier, icu::Collator::SECONDARY, true)})) {}

// The wanted locale is worked out anew on each call, so a changed override or environment takes
// effect at the next one. Callers share ownership of the result: a collator they still hold
// outlives its replacement in the cache.
std::shared_ptr<const Collator> Collator::current() {
    auto& state = currentState();
    std::lock_guard lock(state.mutex);
    const std::string wanted = state.override.value_or(environmentLocale());
    if (!state.cached || state.cached->localeIdentifier() != wanted) {
        state.cached = std::make_shared<const Collator>(wanted);
    }
    return state.cached;
}

// The cached collator stays in place; current() replaces it once its identifier differs from the
// wanted one.
void Collator::overrideCurrentLocale(std::optional<std::string> localeIdentifier) {
    auto& state = currentState();
    std::lock_guard lock(state.mutex);
    state.override = std::move(localeIdentifier);
}

// Without a "." or "@" the whole value is the name. "C.UTF-8" is cut to "C" and so gives
// "en_US_POSIX".
std::string Collator::localeIdentifierFromPosix(std::string_view value) {
    const auto end = value.find_first_of(".@");
    const std::string_view name = value.substr(0, end);
    if (name.empty() || name == "C" || name == "POSIX") {
        return "en_US_POSIX";
    }
    return std::string(name);
}

ComparisonResult Collator::compare(std::string_view a, std::string_view b) const {
    return collate(orders_->tertiary.get(), a, b);
}

ComparisonResult Collator::caseInsensitiveCompare(std::string_view a, std::string_view b) const {
    return collate(orders_->secondary.get(), a, b);
}

// Each stage runs only when the one before finds no difference. "File 02" and "File 2" tie as
// numbers, then the tertiary order, which reads digit by digit, puts "File 02" first. The last
// stage separates strings whose difference collation ignores, such as a control character; its -1,
// 0 or 1 matches the enumerators' values, which the cast relies on.
ComparisonResult Collator::standardCompare(std::string_view a, std::string_view b) const {
    ComparisonResult result = collate(orders_->numericSecondary.get(), a, b);
    if (result == ComparisonResult::orderedSame) {
        result = collate(orders_->tertiary.get(), a, b);
    }
    if (result == ComparisonResult::orderedSame) {
        // Canonically equivalent spellings stay the same string.
        result = static_cast<ComparisonResult>(canonicalCompare(a, b));
    }
    return result;
}

// Takes the lock and looks up the locale on every call; a long sort can hold one current()
// instead, which also keeps the locale from changing midway.
ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return Collator::current()->caseInsensitiveCompare(a, b);
}

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
    return Collator::current()->standardCompare(a, b);
}

}  // namespace zentavo
