/*
 * Gives JSON coding tests values to write and read back. Structs with members hand them to an
 * Encoder under string keys, and their static decode asks a Decoder for the same keys, so a key
 * changed on one side has to change on the other. Defaulted equality lets a decoded value be
 * compared whole with its source.
 */
#pragma once

// A small model that exercises every kind of member the coding layer supports.

#include "Foundation/Json/Json.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zentavo::testing {

namespace json = zentavo::json;

enum class Mode { display, window, application };
constexpr auto enumTable(Mode) {
    return makeEnumTable<Mode>("Mode", {
        {Mode::display, "display", "Display"},
        {Mode::window, "window", "Window"},
        {Mode::application, "application", "Application"},
    });
}

enum class Rate { fps30, fps60 };
// The listed numbers are not the enumerators' own values: fps30 is 0 in the enum but stands beside
// 30 here.
constexpr auto enumTable(Rate) {
    return makeEnumTable<Rate>("Rate", {{Rate::fps30, 30, "30 fps"}, {Rate::fps60, 60, "60 fps"}});
}

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
    void encode(json::Encoder& e) const {
        e.encode("x", x);
        e.encode("y", y);
    }
    static Point decode(const json::Decoder& d) { return {d.decode<double>("x"), d.decode<double>("y")}; }
};

struct Sample {
    std::string name;
    std::optional<std::uint32_t> displayID;
    Mode mode = Mode::display;
    Rate rate = Rate::fps30;
    float gain = 1;
    std::vector<Point> points;
    std::map<std::string, std::string> tags;
    std::set<std::int64_t> ids;
    json::Data blob;
    // Equality is exact for gain and the points' doubles, so a Sample holding NaN is unequal even
    // to itself.
    bool operator==(const Sample&) const = default;

    void encode(json::Encoder& e) const {
        e.encode("name", name);
        e.encode("displayID", displayID);
        e.encode("mode", mode);
        e.encode("rate", rate);
        e.encode("gain", gain);
        e.encode("points", points);
        e.encode("tags", tags);
        e.encode("ids", ids);
        e.encode("blob", blob);
    }
    // Initializers fill the members by position, so a member added in the middle needs its decode
    // call at the same place.
    static Sample decode(const json::Decoder& d) {
        return {d.decode<std::string>("name"),
                d.decodeIfPresent<std::uint32_t>("displayID"),
                d.decode<Mode>("mode"),
                d.decode<Rate>("rate"),
                d.decode<float>("gain"),
                d.decode<std::vector<Point>>("points"),
                d.decode<std::map<std::string, std::string>>("tags"),
                d.decode<std::set<std::int64_t>>("ids"),
                d.decode<json::Data>("blob")};
    }
};

// As the first alternative of State, this is what a default-constructed State holds, with reason
// set to window.
struct Waiting {
    static constexpr std::string_view caseName = "waiting";
    Mode reason = Mode::window;
    bool operator==(const Waiting&) const = default;
    void encode(json::Encoder& e) const { e.encode("_0", reason); }
    static Waiting decode(const json::Decoder& d) { return {d.decode<Mode>("_0")}; }
};
struct Capturing {
    static constexpr std::string_view caseName = "capturing";
    Point at;
    std::optional<std::uint32_t> display;
    bool operator==(const Capturing&) const = default;
    // The keys follow payload position, not the member names, so renaming a member leaves the
    // encoded form unchanged.
    void encode(json::Encoder& e) const {
        e.encode("_0", at);
        e.encode("_1", display);
    }
    static Capturing decode(const json::Decoder& d) {
        return {d.decode<Point>("_0"), d.decodeIfPresent<std::uint32_t>("_1")};
    }
};
struct Idle {
    static constexpr std::string_view caseName = "idle";
    bool operator==(const Idle&) const = default;
};
using State = std::variant<Waiting, Capturing, Idle>;

}  // namespace zentavo::testing
