/*
 * Rethrows the stored exception to sort it by type; Error is caught before its base
 * std::exception, so message() is used directly.
 */
#include "Foundation/Error.h"

namespace zentavo {

std::string errorMessage(const std::exception_ptr& error, std::string_view unknown) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& known) {
        return known.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return std::string(unknown);
    }
}

}  // namespace zentavo
