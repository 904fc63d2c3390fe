/*
 * Keeps secret items in the Secret Service through libsecret's synchronous password calls. An
 * operation turns the query into an attribute table, makes its call with the store's one schema
 * and maps the outcome: an error is logged and becomes a negative status, and a search that
 * matches nothing becomes itemNotFound. Updating looks the item up first and then writes through
 * the same private step as adding. GLib objects are held by unique_ptr, so early returns release
 * them too.
 */
#include "Platform/Secrets/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <utility>

#include "Platform/System/Logger.h"

namespace zentavo::platform {

namespace {

namespace Status = SecretStatus;

struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// Drops the reference held on each found item as well as the list nodes; freeing the nodes alone
// would leak the items.
struct SecretListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;
using ErrorHolder = std::unique_ptr<GError, ErrorDeleter>;

// The table has no free functions and borrows its strings, so the query must outlive it and stay
// unchanged meanwhile.
Attributes attributesOf(const SecretItemQuery& query) {
    Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(query.service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(query.account.c_str()));
    return table;
}

// The store's error as a status; its domain and text go to the log, which never sees item data.
std::int32_t statusOf(const GError* error, const char* operation) {
    static const Logger logger("com.zentavo.recorder", "SecretService");
    logger.error(std::string("Secret Service ") + operation + " failed: " + g_quark_to_string(error->domain) + " " +
                 std::to_string(error->code) + " " + (error->message != nullptr ? error->message : ""));
    // Negated so that a failure cannot be read as success: code 2 gives -2, and code 0 gives -1
    // instead of 0.
    return error->code > 0 ? -error->code : -1;
}

class LibsecretStore final : public SecretStore {
public:
    explicit LibsecretStore(SecretServiceSchema schema) : names_(std::move(schema)) {
        // libsecret keeps the pointers, so the schema's texts live as long as the store.
        schema_.name = names_.name.c_str();
        schema_.flags = SECRET_SCHEMA_NONE;
        schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema_.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }

    std::int32_t update(const SecretItemQuery& query, const std::vector<std::uint8_t>& data) override {
        // Storing would create a missing item, so the lookup comes first and its status,
        // itemNotFound or a failure, is returned before anything is written.
        const std::int32_t exists = lookup(query);
        if (exists != Status::success) return exists;
        return store(query, data, "update");
    }

    std::int32_t add(const SecretItemQuery& query, const std::vector<std::uint8_t>& data, SecretAccessibility) override {
        // The default collection is the login keyring: locked with the session, kept on this
        // machine only, which is the accessibility asked for.
        return store(query, data, "add");
    }

    std::int32_t remove(const SecretItemQuery& query) override {
        // GLib expects the error pointer to be null before the call and fills it during the call,
        // so the owning holder is made only afterwards.
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        const gboolean removed = secret_password_clearv_sync(&schema_, attributes.get(), nullptr, &raw);
        const ErrorHolder error(raw);
        if (error) return statusOf(error.get(), "delete");
        return removed ? Status::success : Status::itemNotFound;
    }

    std::int32_t lookup(const SecretItemQuery& query) override {
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        // An empty GList is a null pointer, so the holder tests false when nothing matched.
        // Without search flags libsecret neither unlocks items nor loads their secrets.
        const std::unique_ptr<GList, SecretListDeleter> found(
            secret_password_searchv_sync(&schema_, attributes.get(), SECRET_SEARCH_NONE, nullptr, &raw));
        const ErrorHolder error(raw);
        if (error) return statusOf(error.get(), "lookup");
        return found ? Status::success : Status::itemNotFound;
    }

    SecretReadResult read(const SecretItemQuery& query) override {
        GError* raw = nullptr;
        const Attributes attributes = attributesOf(query);
        const std::unique_ptr<SecretValue, ValueDeleter> value(
            secret_password_lookupv_binary_sync(&schema_, attributes.get(), nullptr, &raw));
        const ErrorHolder error(raw);
        if (error) return {statusOf(error.get(), "read"), std::nullopt};
        if (!value) return {Status::itemNotFound, std::nullopt};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
        // The bytes belong to the value and are copied before it is released; the explicit length
        // keeps zero bytes inside the data.
        return {Status::success, std::vector<std::uint8_t>(begin, begin + length)};
    }

private:
    // libsecret replaces an item whose attributes match and creates one otherwise, which is why
    // update and add can share this step. The operation text serves only the log.
    std::int32_t store(const SecretItemQuery& query, const std::vector<std::uint8_t>& data, const char* operation) {
        const std::unique_ptr<SecretValue, ValueDeleter> value(
            secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()), "text/plain"));
        const Attributes attributes = attributesOf(query);
        const std::string label = names_.itemLabel + " (" + query.service + ", " + query.account + ")";
        GError* raw = nullptr;
        secret_password_storev_binary_sync(&schema_, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                           nullptr, &raw);
        const ErrorHolder error(raw);
        if (error) return statusOf(error.get(), operation);
        return Status::success;
    }

    // schema_.name points into this text, so the store must not be copied or moved; make_shared
    // builds it in place.
    SecretServiceSchema names_;
    SecretSchema schema_{};
};

}  // namespace

std::shared_ptr<SecretStore> makeSecretServiceStore(SecretServiceSchema schema) {
    return std::make_shared<LibsecretStore>(std::move(schema));
}

}  // namespace zentavo::platform
