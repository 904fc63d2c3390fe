/*
 * Runs the layering rules over the real source tree, over a small tree written to a scratch
 * folder, and over a table of single path and include pairs, with the reading of include lines
 * checked apart. In a scan, scanTree finds the sources, includesOf reads their directives, and
 * violation judges each include by the layer of the file that names it.
 */
#include "Layering/IncludeLayering.h"

#include "Foundation/Files/FilesTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zentavo::test::layering {
namespace {

// CTest names the checkout; run by hand, the binary is told the same way.
std::filesystem::path sourceRoot() {
    // An unset variable gives an empty path, which the caller has to check before using it.
    const char* root = std::getenv("ZENTAVO_SOURCE_DIR");
    return root != nullptr ? std::filesystem::path(root) / "src" : std::filesystem::path();
}

TEST(Layering, NoIncludeInTheSourcesCrossesALayerTheWrongWay) {
    const std::filesystem::path root = sourceRoot();
    // The empty path is tested on its own because, joined with ZentavoCore, it would name a folder
    // in the working directory. Stopping here matters: the directory iterator in scanTree throws
    // when its root is missing.
    ASSERT_TRUE(!root.empty() && std::filesystem::is_directory(root / "ZentavoCore"))
        << "ZENTAVO_SOURCE_DIR must name the checkout: " << root;
    const TreeScan scan = scanTree(root);
    // ADD_FAILURE does not end the test, so one run lists every crossing.
    for (const Crossing& crossing : scan.crossings) {
        ADD_FAILURE() << crossing.path << " includes " << crossing.include << ": " << crossing.why;
    }
    // A scan that found little would pass without having looked.
    EXPECT_GT(scan.files, 500u);
    // Names are written as layerOf returns them, with the capability kept for Platform. A renamed
    // or missing folder fails here even when the file count is still high enough.
    for (const char* layer : {"Foundation", "Platform/X11", "Adapters", "ZentavoCore", "ZentavoApp",
                              "ZentavoMeeting", "ZentavoEditorRender"}) {
        EXPECT_TRUE(scan.layers.contains(layer)) << layer;
    }
}

// The scan itself, over a small tree made here: it must name each wrong-way include, in headers
// and sources at any depth, and nothing else.
TEST(Layering, TheScanReportsEachIncludeThatCrossesALayerTheWrongWay) {
    const testing::ScratchFolder scratch;
    const std::filesystem::path root = scratch.path() / "src";
    const auto source = [&](const std::string& path, const std::string& text) {
        std::filesystem::create_directories((root / path).parent_path());
        testing::writeText(root / path, text);
    };
    source("Platform/X11/X11Pointer.cpp",
           "#include \"Platform/X11/X11Pointer.h\"\n#include \"Platform/System/Logger.h\"\n#include <xcb/xcb.h>\n"
           "#include \"ZentavoCore/Discovery/DisplayProviding.h\"\n");
    source("Platform/Capture/CaptureStream.h", "#pragma once\n#include \"Platform/X11/X11Connection.h\"\n");
    source("Adapters/X11/SystemDisplayProvider.cpp",
           "#include \"ZentavoCore/Discovery/DisplayProviding.h\"\n#include \"Platform/X11/X11Monitor.h\"\n"
           "#include \"Adapters/Capture/LinuxCaptureStream.h\"\n#include \"ZentavoApp/Model/AppModel.h\"\n");
    // The layer is the top folder, however deep the file lies, so this counts as ZentavoCore. Of
    // the three includes the graphics one is allowed and the other two are refused.
    source("ZentavoCore/Capture/Deep/Session.cpp",
           "#include \"Platform/Graphics/PixelBuffer.h\"\n#include \"Adapters/Capture/LinuxCaptureStream.h\"\n"
           "#include \"Platform/Audio/SoundServer.h\"\n");
    // The application layer may name both the adapters and Qt, so this file adds to the count but
    // not to the crossings.
    source("ZentavoApp/main.cpp", "#include \"Adapters/X11/SystemDisplayProvider.h\"\n#include <QWidget>\n");
    // Not a source: never read.
    source("ZentavoCore/notes.md", "#include \"ZentavoApp/Model/AppModel.h\"\n");

    const TreeScan scan = scanTree(root);
    EXPECT_EQ(scan.files, 5u);
    // Crossings come in the order of the sorted paths, and within one file in the order of its
    // include lines, which is why this list does not follow the order of the calls above.
    EXPECT_EQ(scan.crossings,
              (std::vector<Crossing>{
                  {"Adapters/X11/SystemDisplayProvider.cpp", "ZentavoApp/Model/AppModel.h", "Adapters may not include ZentavoApp"},
                  {"Platform/Capture/CaptureStream.h", "Platform/X11/X11Connection.h",
                   "Platform/Capture may not include Platform/X11"},
                  {"Platform/X11/X11Pointer.cpp", "ZentavoCore/Discovery/DisplayProviding.h",
                   "Platform/X11 may not include ZentavoCore"},
                  {"ZentavoCore/Capture/Deep/Session.cpp", "Adapters/Capture/LinuxCaptureStream.h",
                   "ZentavoCore may not include Adapters"},
                  {"ZentavoCore/Capture/Deep/Session.cpp", "Platform/Audio/SoundServer.h",
                   "ZentavoCore may not include Platform/Audio"},
              }));
}

// The rules themselves: each line names an include the layout refuses or allows.
TEST(Layering, TheRulesRefuseWhatTheLayoutForbids) {
    struct Case {
        const char* path;
        const char* include;
        bool allowed;
    };
    // Paths are judged as text, so none of these files has to exist. The name queue passes because
    // it has no slash, hence no layer, and matches no library pattern: the Qt one wants a capital
    // Q. For xcb/randr.h there is a slash, but xcb is no layer, so the library table decides and
    // refuses the adapters. ZentavoMeetingOpenAI may reach the keyring through Platform/Secrets
    // but not name libsecret itself.
    const Case cases[] = {
        {"Foundation/Json/Codable.h", "Platform/System/Logger.h", false},
        {"Foundation/Json/Codable.h", "Foundation/Error.h", true},
        {"Foundation/Text/Unicode.cpp", "curl/curl.h", false},
        {"Platform/Net/HttpClient.cpp", "ZentavoCore/Watermark/TopDonorHTTPTransport.h", false},
        {"Platform/X11/X11Pointer.cpp", "Adapters/X11/SystemDisplayProvider.h", false},
        {"Platform/X11/X11Pointer.cpp", "ZentavoCore/Discovery/DisplayProviding.h", false},
        {"Platform/Audio/Capture/PulseRecorder.cpp", "ZentavoApp/Model/AppModel.h", false},
        {"Platform/X11/X11Session.cpp", "Platform/System/Logger.h", true},
        {"Platform/Media/Mp4Writer.cpp", "Platform/X11/X11Connection.h", false},
        {"Platform/Capture/CaptureStream.h", "Platform/Audio/SoundServer.h", false},
        {"Platform/Capture/CaptureStream.h", "Platform/Graphics/PixelBuffer.h", true},
        {"Platform/Net/HttpClient.cpp", "curl/curl.h", true},
        {"Adapters/X11/SystemDisplayProvider.h", "ZentavoCore/Selection/DisplayProviding.h", true},
        {"Adapters/X11/SystemDisplayProvider.h", "ZentavoApp/Model/AppModel.h", false},
        {"Adapters/X11/SystemDisplayProvider.h", "ZentavoMeeting/Review/Review.h", false},
        {"Adapters/Capture/LinuxCaptureStream.cpp", "Platform/X11/Capture/X11FrameComposer.h", true},
        {"Adapters/X11/SystemSourcePreviewCapturePlatform.cpp", "Adapters/Capture/LinuxScreenshotManager.h", true},
        {"Adapters/X11/SystemDisplayProvider.cpp", "xcb/randr.h", false},
        {"ZentavoCore/Capture/Session.cpp", "ZentavoApp/Model/AppModel.h", false},
        {"ZentavoCore/Capture/Session.cpp", "QWidget", false},
        {"ZentavoCore/Capture/Session.cpp", "QtCore/QObject", false},
        {"ZentavoCore/Capture/Session.cpp", "xcb/xcb.h", false},
        {"ZentavoCore/Capture/Session.cpp", "X11/Xlib.h", false},
        {"ZentavoCore/Capture/Session.cpp", "pulse/pulseaudio.h", false},
        {"ZentavoCore/Media/Writer.cpp", "libavformat/avformat.h", false},
        {"ZentavoCore/Watermark/Download.cpp", "curl/curl.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Platform/X11/X11Connection.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Platform/Audio/SoundServer.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Adapters/Capture/LinuxCaptureStream.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Adapters/X11/SystemDisplayProvider.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Platform/Secrets/SecretStore.h", false},
        {"ZentavoCore/Capture/Session.cpp", "Platform/Capture/CaptureStream.h", true},
        {"ZentavoCore/Media/Writer.cpp", "Platform/Media/Mp4Writer.h", true},
        {"ZentavoCore/Capture/Session.cpp", "queue", true},
        {"ZentavoEditorRender/Export/Exporter.cpp", "ZentavoEditor/Project/Project.h", false},
        {"ZentavoEditorIntegration/Adapter.cpp", "ZentavoEditor/Project/Project.h", true},
        {"ZentavoMeeting/Processing/Job.cpp", "curl/curl.h", false},
        {"ZentavoMeeting/Processing/Job.cpp", "libsecret/secret.h", false},
        {"ZentavoMeeting/Processing/Job.cpp", "ZentavoCore/Settings/RecordingSettings.h", false},
        {"ZentavoMeeting/Report/Pdf.cpp", "cairo-pdf.h", true},
        {"ZentavoMeetingOpenAI/Transport.cpp", "curl/curl.h", false},
        {"ZentavoMeetingOpenAI/Store.cpp", "libsecret/secret.h", false},
        {"ZentavoMeetingOpenAI/Store.cpp", "Platform/Secrets/SecretStore.h", true},
        {"ZentavoApp/Model/AppModel.cpp", "QWidget", true},
        {"ZentavoApp/Model/AppModel.cpp", "xcb/xcb.h", false},
        {"ZentavoApp/main.cpp", "Adapters/X11/SystemDisplayProvider.h", true},
    };
    for (const Case& c : cases) {
        // A returned reason means refused, an empty result means allowed.
        EXPECT_EQ(!violation(c.path, c.include).has_value(), c.allowed) << c.path << " includes " << c.include;
    }
}

TEST(Layering, ReadsEveryIncludeDirective) {
    // Covers spaces around the hash and a comment after the name. The commented-out line is
    // skipped because the pattern must match the whole line, where only blanks may stand before
    // the hash, and the last line is read though no newline ends it.
    const std::string text = "#include \"Foundation/Error.h\"\n"
                             "  #  include <curl/curl.h>  // a comment\n"
                             "// #include <QWidget>\n"
                             "#pragma once\n"
                             "#include <vector>";
    EXPECT_EQ(includesOf(text), (std::vector<std::string>{"Foundation/Error.h", "curl/curl.h", "vector"}));
}

}  // namespace
}  // namespace zentavo::test::layering
