#pragma once

#include "Foundation/Json/Coding.h"
#include "Foundation/Json/CodingKey.h"
#include "Foundation/Json/DecodingError.h"
#include "Foundation/Json/JsonOptions.h"

#include <array>
#include <cstddef>
#include <limits>
#include <stop_token>
#include <utility>

namespace zentavo::json {

template <class T>
T read(const Decoder& decoder);

// The texts of a document's numbers as written; see DecodingOptions::keepNumberLiterals.
struct NumberLiterals;

// A read-only view of one JSON value and the path that leads to it. Cheap to create; it refers
// to the document, which must outlive it.
class Decoder {
public:
    // `root` (and `literals` and `stop`) must outlive the decoder and every decoder made from it.
    Decoder(const Value& root, const DecodingOptions& options, const NumberLiterals* literals = nullptr,
            const std::stop_token* stop = nullptr);

    // ---- The value is an object ----

    // A required key: absent is keyNotFound, null is valueNotFound. An optional T reads as
    // decodeIfPresent.
    template <class T>
    T decode(std::string_view key) const {
        if constexpr (detail::IsOptional<T>::value) {
            return decodeIfPresent<typename T::value_type>(key);
        } else {
            return read<T>(nested(key));
        }
    }

    // Absent or null read as nullopt; a present value of the wrong kind still fails.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Value* member = find(key);
        if (member == nullptr || isNullValue(*member)) return std::nullopt;
        return read<T>(child(*member, key));
    }

    // Tolerant reading: whatever cannot be read (absent, null, wrong kind, out of range, an
    // unknown case) gives the fallback. Each swallowed error is appended to `swallowed`, so
    // a caller can report what it dropped.
    template <class T>
    T decodeOr(std::string_view key, T fallback,
               std::vector<DecodingError>* swallowed = nullptr) const {
        try {
            std::optional<T> value = decodeIfPresent<T>(key);
            if (value) return std::move(*value);
        } catch (const DecodingError& error) {
            if (swallowed != nullptr) swallowed->push_back(error);
        } catch (const CancellationError&) {
            throw;
        } catch (const Error& error) {
            // A value type's own validation error (an identifier that breaks its rule).
            if (swallowed != nullptr) swallowed->push_back(invalidMember(key, error));
        }
        return fallback;
    }

    // Present, null included.
    [[nodiscard]] bool contains(std::string_view key) const;
    // The object's keys in document order.
    [[nodiscard]] std::vector<std::string> keys() const;
    // Every member with its decoder, in document order.
    [[nodiscard]] std::vector<std::pair<std::string, Decoder>> members() const;
    // The decoder of a required member.
    [[nodiscard]] Decoder nested(std::string_view key) const;

    // ---- The value is an array ----
    [[nodiscard]] std::size_t count() const;
    [[nodiscard]] Decoder element(std::size_t index) const;

    // ---- The value itself ----
    template <class T>
    T decodeValue() const {
        return read<T>(*this);
    }
    [[nodiscard]] bool isNull() const;
    [[nodiscard]] bool isObject() const;
    [[nodiscard]] bool isArray() const;

    [[nodiscard]] bool boolValue() const;
    [[nodiscard]] std::int64_t signedValue(std::int64_t min, std::int64_t max,
                                           std::string_view typeName) const;
    [[nodiscard]] std::uint64_t unsignedValue(std::uint64_t max, std::string_view typeName) const;
    [[nodiscard]] double doubleValue() const;
    [[nodiscard]] float floatValue() const;
    [[nodiscard]] std::string stringValue() const;
    // A number's text as the document wrote it ("100000000.000000001") when the document was
    // read with keepNumberLiterals; otherwise the shortest text of the parsed value.
    [[nodiscard]] std::string numberLiteral() const;
    [[nodiscard]] Data dataValue() const;
    // A date under the document's strategy, as seconds since 1970.
    [[nodiscard]] double dateSecondsSince1970() const;
    [[nodiscard]] const Value& rawValue() const { return *value_; }

    // For a case enumeration: the index of the one key among `caseNames`; other keys are
    // ignored. None or several: typeMismatch "Invalid number of keys found, expected one.".
    [[nodiscard]] std::size_t selectCase(const std::string_view* caseNames, std::size_t count) const;
    // The object under a case key: null is valueNotFound, any other non-object a typeMismatch.
    [[nodiscard]] Decoder caseBody(std::string_view caseName) const;

    // Throws CancellationError once the stop token the document is read under is triggered.
    void checkStop() const {
        if (stop_ != nullptr && stop_->stop_requested()) throwCancelled();
    }

    [[nodiscard]] const CodingPath& codingPath() const { return path_; }
    [[nodiscard]] const DecodingOptions& options() const { return options_; }

    // Fails at this decoder's path.
    [[noreturn]] void fail(DecodingError::Kind kind, std::string debugDescription) const;
    [[noreturn]] void failCorrupted(std::string debugDescription) const {
        fail(DecodingError::Kind::dataCorrupted, std::move(debugDescription));
    }

private:
    Decoder(const Value& value, const Decoder& parent, CodingPath path);
    void requireObject() const;
    const Value* find(std::string_view key) const;
    Decoder child(const Value& member, std::string_view key) const;
    static bool isNullValue(const Value& value);
    [[noreturn]] void failExpected(std::string_view typeName) const;
    [[nodiscard]] DecodingError invalidMember(std::string_view key, const Error& error) const;
    [[noreturn]] static void throwCancelled();

    const Value* value_;
    DecodingOptions options_;
    const NumberLiterals* literals_ = nullptr;
    const std::stop_token* stop_ = nullptr;
    CodingPath path_;
};

namespace detail {

template <class E>
E readEnum(const Decoder& decoder);
std::string invalidRawValue(std::string_view typeName, std::string_view rawKind,
                            std::string_view value);

template <class Variant, std::size_t... I>
Variant readCase(const Decoder& decoder, std::index_sequence<I...>) {
    using Reader = Variant (*)(const Decoder&);
    constexpr std::array<std::string_view, sizeof...(I)> names{
        std::variant_alternative_t<I, Variant>::caseName...};
    constexpr std::array<Reader, sizeof...(I)> readers{+[](const Decoder& body) -> Variant {
        using Case = std::variant_alternative_t<I, Variant>;
        static_assert(std::is_empty_v<Case> || requires { Case::decode(body); },
                      "a case with a payload needs static decode(const json::Decoder&)");
        if constexpr (requires { Case::decode(body); }) {
            return Variant(std::in_place_index<I>, Case::decode(body));
        } else {
            return Variant(std::in_place_index<I>);
        }
    }...};
    const std::size_t which = decoder.selectCase(names.data(), names.size());
    return readers[which](decoder.caseBody(names[which]));
}

}  // namespace detail

// Reads any supported type from the decoder's value. A user type provides either
// `static T decode(const json::Decoder&)` or a free `T decodeJson(const json::Decoder&, json::Tag<T>)`.
template <class T>
T read(const Decoder& decoder) {
    if constexpr (std::is_same_v<T, bool>) {
        return decoder.boolValue();
    } else if constexpr (std::is_integral_v<T>) {
        if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(decoder.signedValue(std::numeric_limits<T>::min(),
                                                      std::numeric_limits<T>::max(),
                                                      detail::integerTypeName<T>()));
        } else {
            return static_cast<T>(
                decoder.unsignedValue(std::numeric_limits<T>::max(), detail::integerTypeName<T>()));
        }
    } else if constexpr (std::is_same_v<T, double>) {
        return decoder.doubleValue();
    } else if constexpr (std::is_same_v<T, float>) {
        return decoder.floatValue();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return decoder.stringValue();
    } else if constexpr (std::is_same_v<T, Data>) {
        return decoder.dataValue();
    } else if constexpr (std::is_same_v<T, Date>) {
        return Date{decoder.dateSecondsSince1970()};
    } else if constexpr (std::is_same_v<T, Value>) {
        return decoder.rawValue();
    } else if constexpr (detail::IsOptional<T>::value) {
        if (decoder.isNull()) return T{};
        return T{read<typename T::value_type>(decoder)};
    } else if constexpr (detail::IsVector<T>::value || detail::IsSet<T>::value) {
        T result;
        const std::size_t count = decoder.count();
        for (std::size_t i = 0; i < count; ++i) {
            decoder.checkStop();
            result.insert(result.end(), read<typename T::value_type>(decoder.element(i)));
        }
        return result;
    } else if constexpr (detail::IsStringMap<T>::value) {
        T result;
        for (const auto& [key, member] : decoder.members()) {
            decoder.checkStop();
            result.emplace(key, read<typename T::mapped_type>(member));
        }
        return result;
    } else if constexpr (CaseEnum<T>) {
        return detail::readCase<T>(decoder, std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (TabledEnum<T>) {
        return detail::readEnum<T>(decoder);
    } else if constexpr (requires { T::decode(decoder); }) {
        return T::decode(decoder);
    } else {
        return decodeJson(decoder, Tag<T>{});
    }
}

template <class E>
E detail::readEnum(const Decoder& decoder) {
    constexpr std::string_view typeName = enumTypeName<E>();
    if constexpr (storesInteger<E>) {
        const std::int64_t raw = decoder.signedValue(std::numeric_limits<std::int64_t>::min(),
                                                     std::numeric_limits<std::int64_t>::max(), "Int");
        if (auto value = fromStoredValue<E>(raw)) return *value;
        decoder.failCorrupted(invalidRawValue(typeName, "Int", std::to_string(raw)));
    } else {
        const std::string raw = decoder.stringValue();
        if (auto value = fromStoredValue<E>(std::string_view(raw))) return *value;
        decoder.failCorrupted(invalidRawValue(typeName, "String", raw));
    }
}

}  // namespace zentavo::json
