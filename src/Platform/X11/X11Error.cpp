/*
 * Turns the kind of an X11 failure into a one-sentence message. The detail is worked into it as
 * the server's name or the extension's; a lost connection leaves it out.
 */
#include "Platform/X11/X11Error.h"

#include <utility>

namespace zentavo::platform {

X11Error::X11Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

std::string X11Error::message() const {
    switch (kind_) {
    case Kind::connectionFailed:
        return "Could not connect to the X server " + detail_ + ".";
    case Kind::connectionLost:
        return "The connection to the X server was lost.";
    case Kind::extensionMissing:
        return "The X server does not support the " + detail_ + " extension.";
    }
    return "X11 error.";
}

}  // namespace zentavo::platform
