#pragma once

#include "Foundation/Json/Coding.h"
#include "Foundation/Json/CodingKey.h"
#include "Foundation/Json/DecodingError.h"
#include "Foundation/Json/JsonOptions.h"

#include <array>
#include <cstddef>
#include <utility>

namespace zentavo::json {

template <class T>
void write(Encoder& encoder, const T& value);

// Writes one JSON value. Keys come out in the order they are encoded (unless the document
// sorts them); an absent optional member is left out.
class Encoder {
public:
    Encoder(Value& root, const EncodingOptions& options);

    // ---- The value is an object ----
    template <class T>
    void encode(std::string_view key, const T& value) {
        if constexpr (detail::IsOptional<T>::value) {
            if (value) encode(key, *value);
        } else {
            Encoder member = memberEncoder(key);
            write(member, value);
        }
    }

    // A nested object or array written by `body(Encoder&)` under `key`.
    template <class Body>
    void encodeNested(std::string_view key, Body&& body) {
        Encoder member = memberEncoder(key);
        body(member);
    }

    // ---- The value itself ----
    template <class T>
    void encodeValue(const T& value) {
        write(*this, value);
    }

    void beginObject();  // an empty object unless already one
    void beginArray();   // an empty array unless already one
    // Appends a null element to the array and returns its encoder; finish it before the next.
    [[nodiscard]] Encoder appendElement();

    void setNull();
    void setBool(bool value);
    void setSigned(std::int64_t value);
    void setUnsigned(std::uint64_t value);
    void setDouble(double value);  // non-finite: EncodingError
    void setFloat(float value);    // written with the float's shortest digits
    void setString(std::string_view value);
    void setData(const Data& value);
    void setDateSecondsSince1970(double seconds);  // under the document's date strategy
    void setRawValue(const Value& value);

    // Makes this value {caseName: {}} and returns the encoder of the inner object.
    [[nodiscard]] Encoder caseBody(std::string_view caseName);

    [[nodiscard]] const CodingPath& codingPath() const { return path_; }
    [[nodiscard]] const EncodingOptions& options() const { return options_; }
    [[noreturn]] void fail(std::string debugDescription) const;
    [[noreturn]] void failUnknownCase(std::string_view typeName) const;

private:
    Encoder(Value& node, const EncodingOptions& options, CodingPath path);
    // Sets `key` to null and returns its encoder; valid until the next member is added.
    Encoder memberEncoder(std::string_view key);

    Value* node_;
    EncodingOptions options_;
    CodingPath path_;
};

namespace detail {

template <class Variant>
void writeCase(Encoder& encoder, const Variant& value) {
    std::visit(
        [&encoder](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            static_assert(std::is_empty_v<Case> || requires(Encoder& e) { payload.encode(e); },
                          "a case with a payload needs encode(json::Encoder&) const");
            Encoder body = encoder.caseBody(Case::caseName);
            if constexpr (requires { payload.encode(body); }) payload.encode(body);
        },
        value);
}

}  // namespace detail

// Writes any supported type. A user type provides either `void encode(json::Encoder&) const`
// or a free `void encodeJson(json::Encoder&, const T&)`.
template <class T>
void write(Encoder& encoder, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        encoder.setBool(value);
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            encoder.setSigned(value);
        } else {
            encoder.setUnsigned(value);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        encoder.setDouble(value);
    } else if constexpr (std::is_same_v<T, float>) {
        encoder.setFloat(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        encoder.setString(value);
    } else if constexpr (std::is_same_v<T, Data>) {
        encoder.setData(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        encoder.setDateSecondsSince1970(value.timeIntervalSince1970);
    } else if constexpr (std::is_same_v<T, Value>) {
        encoder.setRawValue(value);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (value) {
            write(encoder, *value);
        } else {
            encoder.setNull();
        }
    } else if constexpr (detail::IsVector<T>::value || detail::IsSet<T>::value) {
        encoder.beginArray();
        for (const auto& element : value) {
            Encoder elementEncoder = encoder.appendElement();
            write(elementEncoder, static_cast<const typename T::value_type&>(element));
        }
    } else if constexpr (detail::IsStringMap<T>::value) {
        encoder.beginObject();
        for (const auto& [key, member] : value) encoder.encode(key, member);
    } else if constexpr (CaseEnum<T>) {
        detail::writeCase(encoder, value);
    } else if constexpr (TabledEnum<T>) {
        if (!zentavo::isKnownCase(value)) encoder.failUnknownCase(enumTypeName<T>());
        encoder.encodeValue(zentavo::storedValue(value));
    } else if constexpr (requires { value.encode(encoder); }) {
        encoder.beginObject();
        value.encode(encoder);
    } else {
        encodeJson(encoder, value);
    }
}

}  // namespace zentavo::json
