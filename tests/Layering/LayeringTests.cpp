#include "Layering/IncludeLayering.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zentavo::test::layering {
namespace {

// CTest names the checkout; run by hand, the binary is told the same way.
std::filesystem::path sourceRoot() {
    const char* root = std::getenv("ZENTAVO_SOURCE_DIR");
    return root != nullptr ? std::filesystem::path(root) / "src" : std::filesystem::path();
}

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

TEST(Layering, NoIncludeInTheSourcesCrossesALayerTheWrongWay) {
    const std::filesystem::path root = sourceRoot();
    ASSERT_TRUE(!root.empty() && std::filesystem::is_directory(root / "ZentavoCore"))
        << "ZENTAVO_SOURCE_DIR must name the checkout: " << root;
    std::size_t files = 0;
    std::set<std::string> layers;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
        const std::string path = entry.path().lexically_relative(root).generic_string();
        ++files;
        layers.insert(layerOf(path));
        for (const std::string& include : includesOf(contentsOf(entry.path()))) {
            if (const auto why = violation(path, include)) ADD_FAILURE() << path << " includes " << include << ": " << *why;
        }
    }
    // A scan that found little would pass without having looked.
    EXPECT_GT(files, 500u);
    for (const char* layer : {"Foundation", "Platform/X11", "Adapters", "ZentavoCore", "ZentavoApp",
                              "ZentavoMeeting", "ZentavoEditorRender"}) {
        EXPECT_TRUE(layers.contains(layer)) << layer;
    }
}

// The rules themselves: each line names an include the layout refuses or allows.
TEST(Layering, TheRulesRefuseWhatTheLayoutForbids) {
    struct Case {
        const char* path;
        const char* include;
        bool allowed;
    };
    const Case cases[] = {
        {"Foundation/Json/Codable.h", "Platform/System/Logger.h", false},
        {"Foundation/Json/Codable.h", "Foundation/Error.h", true},
        {"Foundation/Text/Unicode.cpp", "curl/curl.h", false},
        {"Platform/Net/HttpClient.cpp", "ZentavoCore/Watermark/TopDonorHTTPTransport.h", false},
        {"Platform/X11/X11Pointer.cpp", "Adapters/X11/SystemDisplayProvider.h", false},
        {"Platform/Capture/CaptureStream.h", "Platform/Graphics/PixelBuffer.h", true},
        {"Platform/Net/HttpClient.cpp", "curl/curl.h", true},
        {"Adapters/X11/SystemDisplayProvider.h", "ZentavoCore/Selection/DisplayProviding.h", true},
        {"Adapters/X11/SystemDisplayProvider.h", "ZentavoApp/Model/AppModel.h", false},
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
        EXPECT_EQ(!violation(c.path, c.include).has_value(), c.allowed) << c.path << " includes " << c.include;
    }
}

TEST(Layering, ReadsEveryIncludeDirective) {
    const std::string text = "#include \"Foundation/Error.h\"\n"
                             "  #  include <curl/curl.h>  // a comment\n"
                             "// #include <QWidget>\n"
                             "#pragma once\n"
                             "#include <vector>";
    EXPECT_EQ(includesOf(text), (std::vector<std::string>{"Foundation/Error.h", "curl/curl.h", "vector"}));
}

}  // namespace
}  // namespace zentavo::test::layering
