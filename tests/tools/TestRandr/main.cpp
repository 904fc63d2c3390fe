// zentavo-test-randr: gives a rig's RandR outputs the EDID a real monitor would report, so tests can
// check that displays keep their identity across unplug and replug.
//
// Usage: zentavo-test-randr set-edid OUTPUT MONITOR-NAME SERIAL [PRODUCT-CODE]
//        zentavo-test-randr delete-edid OUTPUT
// A SERIAL of 0 writes an EDID without any serial number, like cheap panels do.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Builds a 128-byte EDID block in memory and stores it in, or removes it from, the "EDID" property
// of one RandR output. main checks the arguments, connects to the X server, finds the output by
// name and then takes one of the two branches; only the set branch calls makeEdid. Both branches
// leave a checked request whose outcome is awaited at the end. Failures travel as exceptions to
// the single handler in main, and replies sit in Reply so that they are freed on those paths too.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Starts from an all-zero block, so each byte not written here stays 0. The checksum must be
// computed last, because it covers all the bytes before it.
std::array<std::uint8_t, 128> makeEdid(const std::string& name, std::uint32_t serial, std::uint16_t product) {
    std::array<std::uint8_t, 128> edid{};
    const std::uint8_t header[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Manufacturer "ZTV", three 5-bit letters, big-endian.
    const std::uint16_t maker = static_cast<std::uint16_t>((('Z' - 'A' + 1) << 10) | (('T' - 'A' + 1) << 5) | ('V' - 'A' + 1));
    // Z, T and V are 26, 20 and 22, which pack to 0x6a96, so the bytes are 6a 96. The product code
    // and serial that follow are little-endian instead: product 0x5a01 becomes 01 5a.
    edid[8] = static_cast<std::uint8_t>(maker >> 8);
    edid[9] = static_cast<std::uint8_t>(maker & 0xff);
    edid[10] = static_cast<std::uint8_t>(product & 0xff);
    edid[11] = static_cast<std::uint8_t>(product >> 8);
    for (int i = 0; i < 4; ++i) edid[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    edid[16] = 1;   // week
    edid[17] = 34;  // 2024
    edid[18] = 1;
    edid[19] = 3;
    edid[20] = 0x80;  // digital input
    edid[21] = 52;
    edid[22] = 29;
    edid[23] = 120;  // gamma 2.2
    edid[24] = 0x0a;
    for (int i = 38; i < 54; ++i) edid[i] = 0x01;  // unused standard timings
    // Preferred timing: 1920x1080 at 60 Hz.
    const std::uint8_t timing[] = {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58,
                                   0x2c, 0x45, 0x00, 0xfd, 0x1e, 0x11, 0x00, 0x00, 0x1e};
    std::copy(std::begin(timing), std::end(timing), edid.begin() + 54);
    // Fills one 18-byte descriptor. Its first three bytes stay 0, which marks it as a descriptor
    // rather than a timing. Text takes at most 13 bytes and longer text is cut; shorter text ends
    // in a newline with spaces after it. "ABC" at offset 90 fills 95 to 97, puts the newline at 98
    // and leaves spaces up to 107.
    auto textDescriptor = [&](int offset, std::uint8_t tag, const std::string& text) {
        edid[offset + 3] = tag;
        for (int i = 0; i < 13; ++i) edid[offset + 5 + i] = 0x20;
        const std::size_t length = std::min<std::size_t>(text.size(), 13);
        for (std::size_t i = 0; i < length; ++i) edid[offset + 5 + i] = static_cast<std::uint8_t>(text[i]);
        if (length < 13) edid[offset + 5 + length] = 0x0a;
    };
    // With serial 0 the four binary serial bytes are 0 as well, so neither form of the serial is
    // present.
    if (serial != 0) {
        textDescriptor(72, 0xff, std::to_string(serial));
    } else {
        edid[72 + 3] = 0x10;  // dummy descriptor
    }
    textDescriptor(90, 0xfc, name);
    edid[108 + 3] = 0x10;
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i) sum += edid[i];
    // Makes all 128 bytes add up to a multiple of 256. A sum of 1000 leaves 232, so the byte is
    // 24; the outer modulo turns 256 into 0 when nothing is left over.
    edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
    return edid;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // The counts include the program name. This check is also what guarantees that argv[2],
        // and argv[3] and argv[4] for set-edid, exist further down.
        if (!((command == "set-edid" && (argc == 5 || argc == 6)) || (command == "delete-edid" && argc == 3))) {
            std::cerr << "usage: zentavo-test-randr set-edid OUTPUT NAME SERIAL [PRODUCT] | delete-edid OUTPUT\n";
            return 2;
        }
        std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                                xcb_disconnect);
        xcb_connection_t* c = connection.get();
        // xcb_connect reports failure through the connection object and not through a null
        // pointer, hence this test before the setup data is read.
        if (xcb_connection_has_error(c)) throw std::runtime_error("cannot open the X display");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr),
            std::free);
        if (!resources) throw std::runtime_error("RandR is not available");
        // Points into the reply's own memory, so resources has to outlive the loop.
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        xcb_randr_output_t target = XCB_NONE;
        for (int i = 0; i < count && target == XCB_NONE; ++i) {
            Reply<xcb_randr_get_output_info_reply_t> info(
                xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, outputs[i], resources->config_timestamp),
                                                nullptr),
                std::free);
            if (!info) continue;
            // The name in the reply has no terminating NUL; its length comes separately.
            const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                   static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
            if (name == argv[2]) target = outputs[i];
        }
        if (target == XCB_NONE) throw std::runtime_error(std::string("no output named ") + argv[2]);

        Reply<xcb_intern_atom_reply_t> edidAtom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr),
                                                std::free);
        if (!edidAtom) throw std::runtime_error("cannot intern EDID");
        xcb_void_cookie_t cookie;
        if (command == "set-edid") {
            const auto serial = static_cast<std::uint32_t>(std::stoul(argv[4]));
            // Base 0 lets the product be written as decimal or as 0x hex, while the serial above
            // is read as decimal. Text that is not a number throws and ends in exit code 1.
            const auto product = static_cast<std::uint16_t>(argc == 6 ? std::stoul(argv[5], nullptr, 0) : 0x5a01);
            const auto edid = makeEdid(argv[3], serial, product);
            cookie = xcb_randr_change_output_property_checked(c, target, edidAtom->atom, XCB_ATOM_INTEGER, 8,
                                                              XCB_PROP_MODE_REPLACE, edid.size(), edid.data());
        } else {
            cookie = xcb_randr_delete_output_property_checked(c, target, edidAtom->atom);
        }
        // Waits until the server has handled the request, so exit code 0 means that the property
        // change was accepted.
        if (auto* error = xcb_request_check(c, cookie)) {
            const int code = error->error_code;
            std::free(error);
            throw std::runtime_error("the X server refused the EDID change (error " + std::to_string(code) + ")");
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "zentavo-test-randr: " << error.what() << '\n';
        return 1;
    }
}
