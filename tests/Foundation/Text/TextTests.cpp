#include "Foundation/Text/Collator.h"
#include "Foundation/Text/TextOperations.h"
#include "Foundation/Text/Unicode.h"

#include <gtest/gtest.h>

using namespace zentavo;

TEST(Text, TrimsWhitespaceAndNewlinesAtBothEnds) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {" \t\n abc \r\n", "abc"},
        {"a b\tc", "a b\tc"},                                // inner spaces stay
        {"\u00A0x\u3000", "x"},                              // no-break and ideographic spaces
        {"\u2028x\u2029\u0085\u000B\u000C", "x"},            // line and paragraph separators, NEL, VT, FF
        {"\u200Bx\u200B", "\u200Bx\u200B"},                  // zero-width space is a format character, not space
        {" \u0301x", "\u0301x"},                             // a mark after a space stays
        {"   ", ""},
        {"", ""},
        {"\xff ok \xfe", "\xff ok \xfe"},                    // invalid bytes are kept, never trimmed
        {"x \xa0 ", "x \xa0"},                               // a lone continuation byte before the end
        {" \xe2\x80", "\xe2\x80"},                            // a sequence cut short at the end
        {"\xc2 x", "\xc2 x"},                                // a lead byte without its continuation
        {"x\xc2\xa0\xc2\xa0", "x"},                          // two no-break spaces walked back over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(trimming(c.input), c.expected);
        const std::string_view view = trimmedView(c.input);
        EXPECT_EQ(view, c.expected);
        // A view into the text itself, for parsers that keep no copies.
        if (!view.empty()) EXPECT_TRUE(view.data() >= c.input.data() && view.data() + view.size() <= c.input.data() + c.input.size());
    }
    EXPECT_EQ(trimming("\n x \n", CharacterClass::newlines), " x ");
}

TEST(Text, CaseMappingIsFullAndLocaleIndependent) {
    struct Case {
        std::string input;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"Com.Example.APP", "com.example.app", "COM.EXAMPLE.APP"},
        {"ÀÉÎ", "àéî", "ÀÉÎ"},
        {"İstanbul", "i\u0307stanbul", "İSTANBUL"},  // dotted capital I keeps its dot as a mark
        {"ISTANBUL", "istanbul", "ISTANBUL"},         // no Turkish dotless i
        {"Straße", "straße", "STRASSE"},
        {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},                      // final sigma in context
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(lowercased(c.input), c.lower);
        EXPECT_EQ(uppercased(c.input), c.upper);
    }
    // Identifiers compared the way their formats say: ASCII letters only, every other byte kept.
    EXPECT_EQ(asciiLowercased("Org.Example.APP-2_ÀÉÎ İ"), "org.example.app-2_ÀÉÎ İ");
}

TEST(Text, CanonicalEquivalenceAndOrder) {
    struct Case {
        std::string a;
        std::string b;
        int order;
    };
    const Case cases[] = {
        {"\u00E9", "e\u0301", 0},            // precomposed and decomposed é
        {"\u00C5", "\u212B", 0},             // A with ring and the angstrom sign
        {"q\u0307\u0323", "q\u0323\u0307", 0},  // marks in either order
        {"\uFB01", "fi", 1},                 // a ligature is only compatibility-equivalent
        {"e\u0301", "f", 1},                // U+00E9 after U+0066: scalar order of the composed form
        {"Z", "a", -1},                      // scalar order, not linguistic
        {"", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(canonicalCompare(c.a, c.b), c.order);
        EXPECT_EQ(canonicalCompare(c.b, c.a), -c.order);
        EXPECT_EQ(canonicallyEquivalent(c.a, c.b), c.order == 0);
    }
    EXPECT_EQ(normalizedNfd("\u00E9"), "e\u0301");
    EXPECT_EQ(normalizedNfc("e\u0301"), "\u00E9");
}

TEST(Text, CollationInTheUsersLocale) {
    using R = ComparisonResult;
    struct Case {
        const char* locale;
        std::string a;
        std::string b;
        R caseInsensitive;
        R standard;
    };
    const Case cases[] = {
        {"en_US", "apple", "APPLE", R::orderedSame, R::orderedAscending},
        {"en_US", "apple", "Banana", R::orderedAscending, R::orderedAscending},
        {"en_US", "File 2", "file 10", R::orderedDescending, R::orderedAscending},  // numbers only in standard
        {"en_US", "résumé", "resume", R::orderedDescending, R::orderedDescending},  // accents still count
        {"en_US", "\u00E9", "e\u0301", R::orderedSame, R::orderedSame},             // one string in two spellings
        {"en_US", "a", "A", R::orderedSame, R::orderedAscending},                    // case breaks the tie
        {"en_US", "öl", "zebra", R::orderedAscending, R::orderedAscending},
        {"sv_SE", "öl", "zebra", R::orderedDescending, R::orderedDescending},       // ö after z in Swedish
        {"en_US_POSIX", "same", "same", R::orderedSame, R::orderedSame},
        {"en_US_POSIX", "alpha", "Alpha", R::orderedSame, R::orderedAscending},  // a C locale still folds case
        {"en_US_POSIX", "beta", "Alpha", R::orderedDescending, R::orderedDescending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.a + " vs " + c.b);
        const Collator collator(c.locale);
        EXPECT_EQ(collator.caseInsensitiveCompare(c.a, c.b), c.caseInsensitive);
        EXPECT_EQ(collator.standardCompare(c.a, c.b), c.standard);
        EXPECT_EQ(static_cast<int>(collator.standardCompare(c.b, c.a)), -static_cast<int>(c.standard));
    }

    Collator::overrideCurrentLocale("sv_SE");
    EXPECT_EQ(localizedCaseInsensitiveCompare("ÖL", "zebra"), R::orderedDescending);
    Collator::overrideCurrentLocale("en_US");
    EXPECT_EQ(localizedCaseInsensitiveCompare("ÖL", "zebra"), R::orderedAscending);
    EXPECT_EQ(localizedStandardCompare("Take 9", "take 10"), R::orderedAscending);
    Collator::overrideCurrentLocale(std::nullopt);
}

TEST(Text, LocaleFromThePosixEnvironmentValue) {
    EXPECT_EQ(Collator::localeIdentifierFromPosix("de_DE.UTF-8@euro"), "de_DE");
    EXPECT_EQ(Collator::localeIdentifierFromPosix("sv_SE"), "sv_SE");
    EXPECT_EQ(Collator::localeIdentifierFromPosix("C.UTF-8"), "en_US_POSIX");
    EXPECT_EQ(Collator::localeIdentifierFromPosix("POSIX"), "en_US_POSIX");
    EXPECT_EQ(Collator::localeIdentifierFromPosix(""), "en_US_POSIX");
}

TEST(Text, GeneralCategories) {
    using C = CharacterClass;
    struct Case {
        char32_t scalar;
        std::vector<C> memberOf;
    };
    const std::vector<C> all = {C::whitespaces, C::newlines, C::whitespacesAndNewlines, C::letters,
                                C::lowercaseLetters, C::uppercaseLetters, C::decimalDigits, C::alphanumerics,
                                C::punctuation, C::symbols, C::controls, C::nonBaseCharacters};
    const Case cases[] = {
        {U'a', {C::letters, C::lowercaseLetters, C::alphanumerics}},
        {U'Ä', {C::letters, C::uppercaseLetters, C::alphanumerics}},
        {U'\u01C5', {C::letters, C::uppercaseLetters, C::alphanumerics}},  // title case counts as upper
        {U'\u0301', {C::letters, C::alphanumerics, C::nonBaseCharacters}},
        {U'7', {C::decimalDigits, C::alphanumerics}},
        {U'\u0663', {C::decimalDigits, C::alphanumerics}},  // Arabic-Indic three
        {U'\u00BD', {C::alphanumerics}},                     // one half: a number, not a digit
        {U'!', {C::punctuation}},
        {U'\u201C', {C::punctuation}},
        {U'+', {C::symbols}},
        {U'\U0001F600', {C::symbols}},
        {U'\t', {C::whitespaces, C::whitespacesAndNewlines, C::controls}},
        {U'\n', {C::newlines, C::whitespacesAndNewlines, C::controls}},
        {U'\u0085', {C::newlines, C::whitespacesAndNewlines, C::controls}},
        {U'\u2028', {C::newlines, C::whitespacesAndNewlines}},
        {U'\u00A0', {C::whitespaces, C::whitespacesAndNewlines}},
        {U'\u200B', {C::controls}},
        {U'\u0000', {C::controls}},
    };
    for (const auto& c : cases) {
        for (const C set : all) {
            const bool expected = std::find(c.memberOf.begin(), c.memberOf.end(), set) != c.memberOf.end();
            EXPECT_EQ(isMember(set, c.scalar), expected)
                << "U+" << std::hex << static_cast<std::uint32_t>(c.scalar) << " in set " << static_cast<int>(set);
        }
    }
    EXPECT_TRUE(allScalarsAreMembers(C::whitespacesAndNewlines, " \n\u3000"));
    EXPECT_FALSE(allScalarsAreMembers(C::whitespacesAndNewlines, " x "));
    EXPECT_TRUE(anyScalarIsMember(C::letters, "12a"));
}

TEST(Text, CountsAndEncodings) {
    struct Case {
        std::string text;
        std::size_t characters;
        std::size_t scalars;
        std::size_t utf16;
    };
    const Case cases[] = {
        {"", 0, 0, 0},
        {"abc", 3, 3, 3},
        {"e\u0301", 1, 2, 2},
        {"\U0001F1F8\U0001F1EA", 1, 2, 4},           // a flag
        {"\U0001F44D\U0001F3FD", 1, 2, 4},           // a thumb with skin tone
        {"\r\n", 1, 2, 2},
        {"\xff", 1, 1, 1},                           // an invalid byte reads as U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(characterCount(c.text), c.characters);
        EXPECT_EQ(unicodeScalarCount(c.text), c.scalars);
        EXPECT_EQ(utf16Count(c.text), c.utf16);
        EXPECT_EQ(toUtf16(c.text).size(), c.utf16);
    }
    const std::string mixed = "Zentavo \u00E9 \U0001F600";
    EXPECT_EQ(toUtf8(toUtf16(mixed)), mixed);
    EXPECT_EQ(toUtf8(U'\U0001F600'), "\U0001F600");
    EXPECT_EQ(unicodeScalars("a\u00E9"), (std::vector<char32_t>{U'a', U'\u00E9'}));
    EXPECT_TRUE(isValidUtf8(mixed));
    EXPECT_FALSE(isValidUtf8("\xc3"));
    EXPECT_EQ(toUtf16("\xff"), u"\uFFFD");
}
