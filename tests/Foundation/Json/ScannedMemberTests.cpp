/*
 * Runs scanTopLevelMember with the key "k" over broken JSON and checks what it reports. A table
 * pairs hand-written documents with the exact outcome and text expected, which pins down the
 * damage the scan steps over and the damage that hides the member. A second test feeds in huge,
 * truncated and randomly altered inputs and checks only where the returned text lies.
 */
#include "Foundation/Json/ScannedMember.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zentavo::json {
namespace {

using Outcome = ScannedMember::Outcome;

TEST(ScannedMember, FindsTheTopLevelValueWhateverElseIsDamaged) {
    struct Case {
        std::string name;
        std::string document;
        // Rows written {} expect a default-constructed result. That differs from a cut-off with
        // empty text: {"k": ends right after the colon and is cutOff, while {"k":} closes without
        // a value and gives the default.
        ScannedMember expected;
    };
    const std::string list = R"(["a","b"])";
    const ScannedMember found{Outcome::complete, list};
    // Because a later copy wins, the scan cannot stop at its first match: {"k":["a","b"],"k":["c
    // must give the unfinished ["c. In the unclosed string row, the string opened before
    // unfinished ends at the quote in front of k, which leaves k as bare text rather than a key.
    const std::vector<Case> cases = {
        {"intact", R"({"x":1,"k":["a","b"],"y":2})", found},
        {"white space and a byte order mark", "\xEF\xBB\xBF \n{ \"x\" : 1 ,\t\"k\" :\r\n[\"a\",\"b\"] }", found},
        {"a number out of range before it", R"({"x":1e400,"k":["a","b"]})", found},
        {"bytes that are not UTF-8 before it", "{\"x\":\"\xff\xfe\",\"k\":[\"a\",\"b\"]}", found},
        {"a lone surrogate before it", R"({"x":"\ud800","k":["a","b"]})", found},
        {"an escaped quote and backslash in a string before it", R"({"x":"say \"k\": \\","k":["a","b"]})", found},
        {"a raw control character before it", "{\"x\":\"a\x01\",\"k\":[\"a\",\"b\"]}", found},
        {"a word that is no literal before it", R"({"x":tru,"k":["a","b"]})", found},
        {"damage nested in an earlier value", R"({"x":[{"y":1e400,"z":"\ud800"}],"k":["a","b"]})", found},
        {"a value missing before it", R"({"x":,"k":["a","b"]})", found},
        {"no colon before it", R"({"x" 1,"k":["a","b"]})", found},
        {"junk between members", R"({"x":1 junk ] "q","k":["a","b"]})", found},
        {"a stray closing bracket as a value", R"({"x":],"k":["a","b"]})", found},
        {"a stray closing bracket inside an earlier value", R"({"x":{"y":],"z":[}]},"k":["a","b"]})", found},
        {"cut off after it", R"({"k":["a","b"],"y":"unfinish)", found},
        {"the key written with escapes", R"({"\u006b":["a","b"]})", found},
        {"the same key nested deeper is not it", R"({"x":{"k":[1]},"k":["a","b"]})", found},
        {"a key that only starts like it", R"({"kk":[1],"k":["a","b"]})", found},
        // What the value holds is the caller's to check.
        {"a damaged value is handed over as written", R"({"k":[1e400]})", {Outcome::complete, "[1e400]"}},
        {"a bare value", R"({"k":tru})", {Outcome::complete, "tru"}},
        {"a later copy wins", R"({"k":["old"],"x":1,"k":5})", {Outcome::complete, "5"}},
        {"a later copy cut off wins", R"({"k":["a","b"],"k":["c)", {Outcome::cutOff, R"(["c)"}},
        {"cut off inside it", R"({"x":1,"k":["a","b)", {Outcome::cutOff, R"(["a","b)"}},
        {"cut off after its colon", R"({"k":)", {Outcome::cutOff, ""}},
        {"cut off inside a bare value", R"({"k":12)", {Outcome::cutOff, "12"}},
        {"absent", R"({"x":1})", {}},
        {"a member without a value", R"({"k":})", {}},
        {"not an object", R"([{"k":["a","b"]}])", {}},
        {"empty", "", {}},
        {"not JSON", "\xff\xfe not json", {}},
        {"an unclosed string before it hides it", R"({"x":"unfinished,"k":["a","b"]})", {}},
        {"cut off inside the key", R"({"x":1,"k)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanTopLevelMember(c.document, "k"), c.expected);
    }
}

// Whatever the bytes, the scan ends, stays inside them and costs one walk: deep nesting and
// every prefix and mangling of a real document included.
TEST(ScannedMember, AnyInputEndsInsideItsText) {
    // A scan that recursed once per bracket could exhaust the stack at a million levels, and one
    // that restarted at each byte would need about 10^12 steps.
    std::vector<std::string> inputs = {std::string(1'000'000, '['), "{" + std::string(1'000'000, '{'),
                                       "{\"k\":" + std::string(1'000'000, '['), std::string(100'000, '"'),
                                       "{" + std::string(100'000, '\\'), "{\"k\"" + std::string(100'000, ':')};
    const std::string sample = R"({"a":[1,{"b":"c\"d"}],"k":["x","y"],"e":null})";
    for (std::size_t length = 0; length <= sample.size(); ++length) inputs.push_back(sample.substr(0, length));
    // The fixed seed yields the same 2000 mangled documents on each run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string mangled = sample;
        for (int edit = 0; edit < 3; ++edit) {
            // Overwrites one byte, so the length stays the same. The literal holds ten characters,
            // and % 10 keeps the index off its terminating null.
            mangled[random() % mangled.size()] = "{}[]\":,\\ x"[random() % 10];
        }
        inputs.push_back(mangled);
    }
    for (const std::string& input : inputs) {
        const ScannedMember member = scanTopLevelMember(input, "k");
        if (member.outcome == Outcome::absent) continue;
        ASSERT_GE(member.text.data(), input.data());
        ASSERT_LE(member.text.data() + member.text.size(), input.data() + input.size());
        if (member.outcome == Outcome::cutOff) {
            // Holds for empty text too: after {"k": the text must point at the end of the input,
            // not be null.
            EXPECT_EQ(member.text.data() + member.text.size(), input.data() + input.size());
        }
    }
}

}  // namespace
}  // namespace zentavo::json
