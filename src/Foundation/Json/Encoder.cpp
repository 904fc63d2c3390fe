/*
 * Builds a JSON tree in place: an encoder points at one node of a tree the caller owns, and each
 * setter overwrites that node. Nested values go through child encoders, which hold a slot inside
 * the parent's container, a copy of the options and the parent's path extended by one key or
 * index. That path is what a thrown EncodingError carries. A child must be finished before its
 * next sibling is added, since a growing container may move its slots.
 */
#include "Foundation/Json/Encoder.h"

#include "Foundation/Formatting/Base64.h"
#include "Foundation/Formatting/DoubleDescription.h"
#include "Foundation/Formatting/Iso8601.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace zentavo::json {
namespace {

template <class F>
std::string nonFiniteName(std::string_view typeName, F value) {
    std::string text(typeName);
    // NaN is tested first because it compares false with 0 and would otherwise be named ".inf".
    if (std::isnan(value)) return text + ".nan";
    return text + (value < 0 ? ".-inf" : ".inf");
}

}  // namespace

Encoder::Encoder(Value& root, const EncodingOptions& options) : node_(&root), options_(options) {}

Encoder::Encoder(Value& node, const EncodingOptions& options, CodingPath path)
    : node_(&node), options_(options), path_(std::move(path)) {}

void Encoder::fail(std::string debugDescription) const {
    throw EncodingError(path_, std::move(debugDescription));
}

void Encoder::failUnknownCase(std::string_view typeName) const {
    fail("Unable to encode a value outside the cases of " + std::string(typeName) + ".");
}

void Encoder::beginObject() {
    // Members already written survive a repeated call; a value of another kind is replaced.
    if (!node_->is_object()) *node_ = Value::object();
}

void Encoder::beginArray() {
    if (!node_->is_array()) *node_ = Value::array();
}

Encoder Encoder::memberEncoder(std::string_view key) {
    beginObject();
    Value& slot = (*node_)[std::string(key)];
    // Clears what an earlier use of the same key left, so a repeated key replaces its value
    // instead of merging into it.
    slot = nullptr;
    CodingPath path = path_;
    path.push_back(CodingKey::key(std::string(key)));
    return Encoder(slot, options_, std::move(path));
}

Encoder Encoder::appendElement() {
    beginArray();
    node_->push_back(nullptr);
    CodingPath path = path_;
    path.push_back(CodingKey::index(static_cast<int>(node_->size() - 1)));
    return Encoder(node_->back(), options_, std::move(path));
}

void Encoder::setNull() { *node_ = nullptr; }
void Encoder::setBool(bool value) { *node_ = value; }
void Encoder::setSigned(std::int64_t value) { *node_ = value; }
void Encoder::setUnsigned(std::uint64_t value) { *node_ = value; }

void Encoder::setDouble(double value) {
    if (!std::isfinite(value)) {
        fail("Unable to encode " + nonFiniteName("Double", value) + " directly in JSON.");
    }
    *node_ = value;
}

void Encoder::setFloat(float value) {
    if (!std::isfinite(value)) {
        fail("Unable to encode " + nonFiniteName("Float", value) + " directly in JSON.");
    }
    // The float's own shortest digits ("0.1"), not those of its widened double
    // (0.100000001490116…), which is how stored documents write a float.
    char buffer[32];
    // to_chars writes no terminator, so one byte is held back for the one strtod needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = '\0';
    *node_ = std::strtod(buffer, nullptr);
}

void Encoder::setString(std::string_view value) { *node_ = std::string(value); }

void Encoder::setData(const Data& value) { *node_ = base64Encode(value); }

void Encoder::setDateSecondsSince1970(double seconds) {
    switch (options_.dateStrategy) {
        case DateStrategy::deferredToDate: setDouble(seconds - Date::referenceDateOffset); return;
        case DateStrategy::secondsSince1970: setDouble(seconds); return;
        // 1.5 becomes 1500; a product that overflows to infinity is refused by setDouble.
        case DateStrategy::millisecondsSince1970: setDouble(seconds * 1000.0); return;
        case DateStrategy::iso8601: break;
    }
    // This strategy bypasses setDouble, so it needs its own finite check.
    if (!std::isfinite(seconds)) fail("Unable to encode a non-finite date in JSON.");
    if (!isIso8601Representable(seconds)) fail("Unable to encode a date outside the years 0000 to 9999 in JSON.");
    setString(iso8601String(seconds));
}

void Encoder::setRawValue(const Value& value) { *node_ = value; }

Encoder Encoder::caseBody(std::string_view caseName) {
    *node_ = Value::object();
    Encoder body = memberEncoder(caseName);
    // Without this a case with no payload would stay null instead of {}.
    body.beginObject();
    return body;
}

}  // namespace zentavo::json
