#include "ZentavoApp/Shell/ApplicationIconReader.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>

namespace zentavo::app {
namespace {

class ApplicationIconReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("zentavo-app-icons-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(applications_);
        std::filesystem::create_directories(icons_ / "hicolor/256x256/apps");
        std::filesystem::create_directories(icons_ / "hicolor/scalable/apps");
        std::ofstream(icons_ / "hicolor/index.theme")
            << "[Icon Theme]\nName=Hicolor\nDirectories=256x256/apps,scalable/apps\n\n"
               "[256x256/apps]\nSize=256\nType=Threshold\n\n"
               "[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // `file` below the applications folder, "vendor/tool" for an entry in a subfolder.
    void entry(const std::string& file, const std::string& icon) const {
        std::filesystem::create_directories((applications_ / file).parent_path());
        std::ofstream(applications_ / (file + ".desktop")) << "[Desktop Entry]\nType=Application\nName=" << file << "\nIcon=" << icon << "\n";
    }
    static void picture(const std::filesystem::path& file, int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string())));
    }

    std::filesystem::path root_;
    std::filesystem::path applications_ = std::filesystem::temp_directory_path() /
                                          ("zentavo-app-icons-" + std::to_string(::getpid())) / "applications";
    std::filesystem::path icons_ = applications_.parent_path() / "icons";
};

// What the views get: a picture no larger than they draw, its proportions kept, from wherever the
// entry points; nothing for what is missing, unreadable or out of bounds.
TEST_F(ApplicationIconReaderTest, ReadsTheEntrysIconWithinItsBounds) {
    picture(icons_ / "hicolor/256x256/apps/org.example.Big.png", 256, 128);
    std::ofstream(icons_ / "hicolor/scalable/apps/vector.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="red"/></svg>)";
    picture(root_ / "absolute.png", 32, 32);
    picture(root_ / "wide.png", 5000, 1);
    std::ofstream(root_ / "broken.png") << "not a picture";
    entry("org.example.Big", "org.example.Big");
    entry("vector-app", "vector.svg");  // an older entry names the icon with its extension
    entry("absolute", (root_ / "absolute.png").string());
    entry("wide", (root_ / "wide.png").string());
    entry("broken", (root_ / "broken.png").string());
    entry("blank", "");
    entry("vendor/tool", (root_ / "absolute.png").string());  // ID "vendor-tool"
    ApplicationIconReader icons(std::make_shared<platform::DesktopEntryIndex>(std::vector{applications_}), {icons_}, "", {});

    struct Case {
        std::string id;
        QSize expected;  // invalid for no icon
    };
    const Case cases[] = {
        {"org.example.Big", QSize(64, 32)},  // scaled down, proportions kept
        {"vector-app", QSize(64, 64)},        // drawn at the size wanted
        {"absolute", QSize(32, 32)},          // a file, never enlarged
        {"ABSOLUTE.desktop", QSize(32, 32)},  // IDs are compared as the desktop compares them
        {"vendor-tool", QSize(32, 32)},       // an entry in a subfolder
        {"vector", QSize(64, 64)},            // no entry: the id as the icon's name
        {"wide", QSize()},                    // a raster beyond 4096 pixels a side is not decoded
        {"broken", QSize()},
        {"blank", QSize()},
        {"missing", QSize()},
        {"../applications/absolute", QSize()},
    };
    for (const auto& c : cases) {
        // Off the GUI thread, as the application reads them: reading waits on the disk.
        const auto image = std::async(std::launch::async, [&] { return icons.read(c.id); }).get();
        EXPECT_EQ(image ? image->size() : QSize(), c.expected) << c.id;
    }
}

}  // namespace
}  // namespace zentavo::app
