#include "ZentavoApp/Meeting/FilePanel.h"
#include "ZentavoApp/Meeting/SystemMeetingRecordingImportPanel.h"
#include "ZentavoApp/Meeting/SystemMeetingWorkspacePanelSelector.h"
#include "ZentavoApp/Support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace zentavo::app {
namespace {

namespace fs = std::filesystem;

// What a panel showed when it opened.
struct Shown {
    QString title;
    QString acceptLabel;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QStringList nameFilters;
    QString folder;
    QString proposedName;
};

// Answers the next file panel from inside its modal loop: notes what it shows, then lets
// `answer` pick and accept or dismiss it. Polls for the panel rather than guessing when it opens.
class PanelAnswerer {
public:
    explicit PanelAnswerer(std::function<void(QFileDialog&)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            timer_.stop();
            shown_ = Shown{dialog->windowTitle(),
                           dialog->labelText(QFileDialog::Accept),
                           dialog->acceptMode(),
                           dialog->fileMode(),
                           dialog->nameFilters(),
                           dialog->directory().absolutePath(),
                           dialog->acceptMode() == QFileDialog::AcceptSave
                               ? QFileInfo(dialog->selectedFiles().value(0)).fileName()
                               : QString()};
            answer_(*dialog);
        });
        timer_.start();
    }

    [[nodiscard]] const std::optional<Shown>& shown() const { return shown_; }

private:
    std::function<void(QFileDialog&)> answer_;
    QTimer timer_;
    std::optional<Shown> shown_;
};

// Types `name` into the panel's name field, as a user does, and accepts the panel.
std::function<void(QFileDialog&)> typeAndAccept(const QString& name) {
    return [name](QFileDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
        static_cast<QDialog&>(dialog).accept();  // QFileDialog hides the public slot
    };
}

class MeetingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "meeting-panels-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "Videos");
        fs::create_directories(home / "Standup");
        std::ofstream(home / "Videos" / "call.mp4") << "recording";
        if (const char* previous = std::getenv("HOME")) previousHome = previous;
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        if (previousHome) {
            ::setenv("HOME", previousHome->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    fs::path home;
    std::optional<std::string> previousHome;
};

using ShowPanel = std::function<std::optional<fs::path>()>;

struct PanelCase {
    const char* name;
    ShowPanel run;
    Shown expected;
    QString typed;    // into the name field, in the folder the panel opened
    fs::path result;  // relative to the home folder
};

TEST_F(MeetingPanelTest, EachPanelAsksForWhatItsCallerNeedsAndAnswersWithTheChoice) {
    SystemMeetingWorkspacePanelSelector workspace;
    SystemMeetingRecordingImportPanel recordings;
    const QString homeText = QString::fromStdString(home.string());
    const QStringList pdf{QStringLiteral("PDF documents (*.pdf)")};
    const std::vector<PanelCase> cases{
        {"a bundle is a folder to open", [&] { return workspace.chooseBundleToOpen(); },
         {"Open Meeting", "Open", QFileDialog::AcceptOpen, QFileDialog::Directory, {}, homeText, {}},
         "Standup", "Standup"},
        {"a bundle is saved under a name proposed from its title",
         [&] { return workspace.chooseBundleSaveLocation("Weekly sync"); },
         {"Save Meeting", "Save", QFileDialog::AcceptSave, QFileDialog::AnyFile, {}, homeText, "Weekly sync"},
         "Monday", "Monday"},
        {"a title that names a path proposes one plain name",
         [&] { return workspace.chooseBundleSaveLocation("../Q3/Q4 review"); },
         {"Save Meeting", "Save", QFileDialog::AcceptSave, QFileDialog::AnyFile, {}, homeText, "-Q3-Q4 review"},
         "Q3", "Q3"},
        {"the report is a PDF, and a typed name gets its suffix",
         [&] { return workspace.chooseReportExportLocation("Weekly sync.pdf"); },
         {"Export Report", "Export", QFileDialog::AcceptSave, QFileDialog::AnyFile, pdf, homeText, "Weekly sync.pdf"},
         "summary", "summary.pdf"},
        {"an untitled report still proposes a name", [&] { return workspace.chooseReportExportLocation(".pdf"); },
         {"Export Report", "Export", QFileDialog::AcceptSave, QFileDialog::AnyFile, pdf, homeText,
          "Meeting Report.pdf"},
         "notes.pdf", "notes.pdf"},
        {"a recording is an existing file, looked for among the videos",
         [&] { return recordings.chooseRecordingToImport(); },
         {"Import Recording", "Import", QFileDialog::AcceptOpen, QFileDialog::ExistingFile,
          {"Movies (*.mp4 *.mov *.m4v *.mkv *.webm)", "All files (*)"}, homeText + "/Videos", {}},
         "call.mp4", "Videos/call.mp4"},
    };
    for (const PanelCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        PanelAnswerer answerer(typeAndAccept(entry.typed));
        const std::optional<fs::path> answer = entry.run();
        ASSERT_TRUE(answerer.shown().has_value());
        const Shown& shown = *answerer.shown();
        EXPECT_EQ(shown.title, entry.expected.title);
        EXPECT_EQ(shown.acceptLabel, entry.expected.acceptLabel);
        EXPECT_EQ(shown.acceptMode, entry.expected.acceptMode);
        EXPECT_EQ(shown.fileMode, entry.expected.fileMode);
        if (!entry.expected.nameFilters.isEmpty()) EXPECT_EQ(shown.nameFilters, entry.expected.nameFilters);
        EXPECT_EQ(shown.folder, entry.expected.folder);
        EXPECT_EQ(shown.proposedName, entry.expected.proposedName);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, home / entry.result);
    }
}

TEST_F(MeetingPanelTest, DismissingAPanelChoosesNothing) {
    SystemMeetingWorkspacePanelSelector workspace;
    SystemMeetingRecordingImportPanel recordings;
    const std::vector<ShowPanel> runs{[&] { return workspace.chooseBundleToOpen(); },
                                [&] { return workspace.chooseBundleSaveLocation("Weekly sync"); },
                                [&] { return workspace.chooseReportExportLocation("Weekly sync.pdf"); },
                                [&] { return recordings.chooseRecordingToImport(); }};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        PanelAnswerer answerer([](QFileDialog& dialog) { dialog.reject(); });
        EXPECT_EQ(runs[i](), std::nullopt);
        EXPECT_TRUE(answerer.shown().has_value());
    }
}

TEST(FileNameForTitleTest, ProposesAPlainFileNameFromAnyTitle) {
    const QString fallback = QStringLiteral("Meeting");
    const auto repeated = [](const std::string& text, int count) {
        std::string made;
        for (int i = 0; i < count; ++i) made += text;
        return made;
    };
    // Names are cut at 200 UTF-8 bytes, never inside a character.
    const std::string emojiAtCut = std::string(197, 'a') + "\xF0\x9F\x98\x80" + "tail";
    struct Case {
        std::string title;
        QString expected;
    };
    for (const Case& entry : std::vector<Case>{
             {"Weekly sync", "Weekly sync"},
             {"Q3/Q4 review", "Q3-Q4 review"},
             {"  padded  ", "padded"},
             {"..hidden", "hidden"},
             {". . .", fallback},
             {"", fallback},
             {"line\nbreak\ttab", "line-break-tab"},
             {std::string("nul\0char", 8), "nul-char"},
             {repeated("é", 150), QString(100, QChar(0xE9))},
             {repeated("会", 100), QString(66, QChar(0x4F1A))},
             {emojiAtCut, QString(197, QLatin1Char('a'))},
             {std::string(196, 'a') + "\xF0\x9F\x98\x80", QString(196, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80")},
             {repeated(" ", 300) + "x", "x"},
         }) {
        SCOPED_TRACE(entry.title);
        EXPECT_EQ(fileNameForTitle(entry.title, fallback), entry.expected);
    }
}

TEST_F(MeetingPanelTest, ScreenshotOfTheExportPanel) {
    SystemMeetingWorkspacePanelSelector workspace;
    bool saved = false;
    PanelAnswerer answerer([&](QFileDialog& dialog) {
        dialog.resize(720, 440);
        test::processPendingEvents();
        saved = test::saveScreenshot(dialog, QStringLiteral("meeting-export-panel"));
        dialog.reject();
    });
    EXPECT_EQ(workspace.chooseReportExportLocation("Weekly sync.pdf"), std::nullopt);
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace zentavo::app
