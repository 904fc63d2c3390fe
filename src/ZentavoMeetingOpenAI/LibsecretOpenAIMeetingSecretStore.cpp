/*
 * Keeps credentials in the desktop's Secret Service through libsecret. Each operation turns the
 * query's service and account into an attribute table, makes one or two synchronous calls, and
 * reduces the outcome to a status number. The store holds no state of its own; schema and logger
 * are function-level statics. No cancellable is passed, so a call blocks its thread until the
 * service answers.
 */
#include <libsecret/secret.h>

#include <memory>

#include "Platform/System/Logger.h"
#include "ZentavoMeetingOpenAI/SecretServiceOpenAIMeetingCredentialProvider.h"

namespace zentavo::meeting::openai {

namespace {

namespace Status = OpenAIMeetingSecretStatus;

// Built once, on first use, and handed out by pointer, so it has to outlive every call. With
// `SECRET_SCHEMA_NONE` the schema name takes part in matching: renaming it would leave items
// already stored unfindable.
const SecretSchema* itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "com.zentavo.MeetingAICredential";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        value.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        value.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

// GLib objects each have their own release function, hence one deleter per type. `unique_ptr`
// skips the deleter for null, so an unset error or missing result needs no special case.
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct SecretListDeleter {
    // The list owns a reference to each element, so both the nodes and their objects are released.
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using ErrorHolder = std::unique_ptr<GError, ErrorDeleter>;

// The table borrows its strings: no destroy functions are set and the values point into `query`.
// The query must therefore outlive the table and stay unmodified meanwhile. The casts only satisfy
// GLib's untyped pointers.
Attributes attributesOf(const OpenAIMeetingSecretItemQuery& query) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    return table;
}

// The store's error as a status; its domain and text go to the log, which never sees item data.
std::int32_t statusOf(const GError* error, const char* operation) {
    static const platform::Logger logger("com.zentavo.meeting", "secrets");
    logger.error(std::string("Secret Service ") + operation + " failed: " + g_quark_to_string(error->domain) + " " +
                 std::to_string(error->code) + " " + (error->message != nullptr ? error->message : ""));
    // The result is always negative: code 2 becomes -2, while 0 or a negative code becomes -1.
    return error->code > 0 ? -error->code : -1;
}

class LibsecretStore final : public OpenAIMeetingSecretStore {
public:
    std::int32_t update(const OpenAIMeetingSecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        // Storing creates an item when none matches, so existence is checked first; otherwise an
        // update of a missing item would silently add it.
        const std::int32_t exists = lookup(query);
        if (exists != Status::success) return exists;
        return store(query, data, "update");
    }

    // libsecret replaces an item with equal attributes, so adding over an existing one overwrites
    // it and reports success.
    std::int32_t add(const OpenAIMeetingSecretItemQuery& query, const std::vector<std::uint8_t>& data,
                     OpenAIMeetingSecretAccessibility) override {
        // The default collection is the login keyring: locked with the session, kept on this
        // machine only, which is the accessibility asked for.
        return store(query, data, "add");
    }

    std::int32_t remove(const OpenAIMeetingSecretItemQuery& query) override {
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        const gboolean removed = secret_password_clearv_sync(itemSchema(), attributes.get(), nullptr, &raw);
        const ErrorHolder error(raw);
        // A false result means either failure or nothing to delete, so the error is examined
        // first.
        if (error) return statusOf(error.get(), "delete");
        return removed ? Status::success : Status::itemNotFound;
    }

    std::int32_t lookup(const OpenAIMeetingSecretItemQuery& query) override {
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        const std::unique_ptr<GList, SecretListDeleter> found(
            secret_password_searchv_sync(itemSchema(), attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw));
        const ErrorHolder error(raw);
        if (error) return statusOf(error.get(), "lookup");
        return found ? Status::success : Status::itemNotFound;
    }

    OpenAIMeetingSecretReadResult read(const OpenAIMeetingSecretItemQuery& query) override {
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        const std::unique_ptr<SecretValue, ValueDeleter> value(
            secret_password_lookupv_binary_sync(itemSchema(), attributes.get(), nullptr, &raw));
        const ErrorHolder error(raw);
        if (error) return {statusOf(error.get(), "read"), std::nullopt};
        if (!value) return {Status::itemNotFound, std::nullopt};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        // Copies the bytes out while `value` still owns the buffer, which is released on return.
        return {Status::success, std::vector<std::uint8_t>(begin, begin + length)};
    }

private:
    static std::int32_t store(const OpenAIMeetingSecretItemQuery& query, const std::vector<std::uint8_t>& data, const char* operation) {
        const std::unique_ptr<SecretValue, ValueDeleter> value(
            secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), "text/plain"));
        const Attributes attributes = attributesOf(query);
        // The label carries service and account to tell items apart, never the key.
        const std::string label = "Zentavo meeting AI key (" + query.service + ", " + query.account + ")";
        GError* raw = nullptr;
        secret_password_storev_binary_sync(itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                           nullptr, &raw);
        const ErrorHolder error(raw);
        if (error) return statusOf(error.get(), operation);
        return Status::success;
    }
};

}  // namespace

std::shared_ptr<OpenAIMeetingSecretStore> makeSecretServiceStore() { return std::make_shared<LibsecretStore>(); }

}  // namespace zentavo::meeting::openai
