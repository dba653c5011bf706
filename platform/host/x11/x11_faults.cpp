// Faults from the X side: the one protocol error said, the loss said once, and the
// words for a connection that could not be made.
#include "host/x11/x11_faults.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace velmar::host::x11 {
namespace {

// Turns X failures into one-line messages. Two of the functions write to standard error
// themselves, each at most once in the process: the flags below are set on the first call and
// never cleared, so a later connection's faults stay silent too. The third keeps no state and
// prints nothing; it returns its text, to which the host adds its own "X11: " prefix.
bool protocolErrorReported = false;
bool lossReported = false;

// The core protocol's names of its errors, by code.
const char* const errorNames[] = {"",          "BadRequest", "BadValue",         "BadWindow", "BadPixmap",
                                  "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",  "BadDrawable",
                                  "BadAccess", "BadAlloc",   "BadColor",         "BadGC",     "BadIDChoice",
                                  "BadName",   "BadLength",  "BadImplementation"};

}  // namespace

void reportProtocolError(const void* error) {
    if (protocolErrorReported) {
        return;
    }
    protocolErrorReported = true;
    const auto* failure = static_cast<const xcb_generic_error_t*>(error);
    char name[32];
    // The table names codes 1 to 17, so 3 gives "BadWindow" while 0 or 128 is printed as a number;
    // the bound must be tested before the table is indexed.
    if (failure->error_code < std::size(errorNames) && failure->error_code != 0) {
        std::snprintf(name, sizeof name, "%s", errorNames[failure->error_code]);
    } else {
        std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(failure->error_code));  // an extension's
    }
    std::fprintf(stderr, "X11: X error %s from request %u.%u on 0x%x; later X errors are not reported\n", name,
                 static_cast<unsigned>(failure->major_code), static_cast<unsigned>(failure->minor_code),
                 static_cast<unsigned>(failure->resource_id));
}

void reportConnectionLost(const std::string& name) {
    if (!lossReported) {
        lossReported = true;
        std::fprintf(stderr, "X11: the connection to X display \"%s\" was lost\n", name.c_str());
    }
}

std::string openFailure(const char* name, int failure, int cause, const std::string& serverReason) {
    std::string why;
    switch (failure) {
        case XCB_CONN_ERROR:
            // The server's own words outrank errno. Leaving out the first letter lets both
            // "Authorization" and "authorized" match.
            if (serverReason.find("uthoriz") != std::string::npos ||
                serverReason.find("MAGIC-COOKIE") != std::string::npos) {
                why = "not authorised (the server said \"" + serverReason + "\")";
            } else if (!serverReason.empty()) {
                why = "refused (the server said \"" + serverReason + "\")";
            } else if (cause == ECONNREFUSED || cause == ENOENT) {
                // ENOENT is a local socket whose file does not exist, ECONNREFUSED an address
                // where nobody accepts.
                why = "nothing listens there (" + std::string(std::strerror(cause)) + ")";
            } else if (cause != 0 && cause != EAGAIN) {
                // EAGAIN only says that a non-blocking call had nothing ready, so like 0 it falls
                // through to the general wording.
                why = std::strerror(cause);
            } else {
                why = "the server closed the connection";
            }
            break;
        // From here on the code alone decides: `cause` and `serverReason` are ignored.
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: why = "out of memory"; break;
        case XCB_CONN_CLOSED_PARSE_ERR: why = "not a display name"; break;
        case XCB_CONN_CLOSED_INVALID_SCREEN: why = "the server has no such screen"; break;
        default: why = "the connection failed"; break;
    }
    // A null name becomes empty quotes, since a std::string cannot be built from a null pointer.
    return std::string("X display \"") + (name != nullptr ? name : "") + "\" could not be opened: " + why;
}

}  // namespace velmar::host::x11
