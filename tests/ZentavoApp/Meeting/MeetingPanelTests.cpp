/*
 * Opens each meeting file panel in its real modal loop and checks what it shows, what it returns
 * and what it leaves on disk. A chooser call blocks until its panel closes, so a test first builds
 * a PanelAnswerer, whose timer fires inside that loop, takes a snapshot of the panel and then
 * fills in, accepts or rejects it. The panel tests run on a fixture that points HOME at a
 * temporary folder, which makes start folders and results known paths. The title test calls
 * fileNameForTitle directly and needs no panel.
 */
#include "ZentavoApp/Meeting/FilePanel.h"
#include "ZentavoApp/Meeting/SystemMeetingRecordingImportPanel.h"
#include "ZentavoApp/Meeting/SystemMeetingWorkspacePanelSelector.h"
#include "ZentavoApp/Support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace zentavo::app {
namespace {

namespace fs = std::filesystem;

// What a panel showed when it opened.
struct Shown {
    QString title;
    QString acceptLabel;
    FilePanelRequest::Kind kind = FilePanelRequest::Kind::openFile;
    QStringList nameFilters;
    QString folder;
    QString proposedName;
};

// Answers the next file panel from inside its modal loop: notes what it shows, then lets
// `answer` pick and accept or dismiss it. Polls for the panel rather than guessing when it opens.
class PanelAnswerer {
public:
    // Build the answerer before the call that opens the panel, and keep it alive until that call
    // returns. The timer callback holds `this`, and it can only run once the panel's own event
    // loop is spinning.
    explicit PanelAnswerer(std::function<void(FilePanel&)> answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* panel = qobject_cast<FilePanel*>(QApplication::activeModalWidget());
            // Returning leaves the timer running, so the next tick, 10 ms later, looks again. A
            // modal widget of another type fails the cast and is passed over in the same way.
            if (panel == nullptr || !panel->isVisible()) return;
            // Stopped before the answer runs, because an answer may process events itself and a
            // further tick would then answer the same panel twice. The timer is not started again,
            // so one answerer serves one panel.
            timer_.stop();
            QStringList filters;
            // The filter box is optional; when the panel has none, the recorded filters stay
            // empty.
            if (auto* choice = panel->findChild<QComboBox*>(QStringLiteral("filterChoice"))) {
                for (int i = 0; i < choice->count(); ++i) filters << choice->itemText(i);
            }
            // The snapshot is taken before the answer touches the panel, so the name recorded is
            // the proposed one and not the typed one. Only a save panel's name is read; for the
            // other kinds it stays empty, which is what their expected rows hold.
            shown_ = Shown{panel->windowTitle(),
                           panel->findChild<QPushButton*>(QStringLiteral("acceptButton"))->text(),
                           panel->request().kind,
                           filters,
                           QString::fromStdString(panel->folder().string()),
                           panel->request().kind == FilePanelRequest::Kind::save ? panel->name() : QString()};
            answer_(*panel);
        });
        timer_.start();
    }

    // Empty until a panel has been met. Tests check it to tell a panel that was answered from one
    // that never opened.
    [[nodiscard]] const std::optional<Shown>& shown() const { return shown_; }

private:
    std::function<void(FilePanel&)> answer_;
    QTimer timer_;
    std::optional<Shown> shown_;
};

// Types `name` into the panel's name field, as a user does, and accepts the panel.
std::function<void(FilePanel&)> typeAndAccept(const QString& name) {
    // The name is captured by copy because the returned function runs later, from the timer, when
    // the caller's argument may be gone.
    return [name](FilePanel& panel) {
        auto* field = panel.findChild<QLineEdit*>(QStringLiteral("nameField"));
        ASSERT_NE(field, nullptr);
        field->setText(name);
        panel.findChild<QPushButton*>(QStringLiteral("acceptButton"))->click();
    };
}

// Gives each test its own home folder holding Videos/call.mp4 and an empty Standup folder, and
// points HOME at it while the test runs. Expected paths are built from `home`, so nothing depends
// on the real user's files.
class MeetingPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string;
        // afterwards `pattern` holds the path of the folder it made.
        std::string pattern = (fs::temp_directory_path() / "meeting-panels-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home = pattern;
        fs::create_directories(home / "Videos");
        fs::create_directories(home / "Standup");
        std::ofstream(home / "Videos" / "call.mp4") << "recording";
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        // The optional stays empty when HOME was not set at all.
        if (const char* previous = std::getenv("HOME")) previousHome = previous;
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        // A variable that was unset is removed again rather than set to an empty string, since
        // programs can tell the two apart.
        if (previousHome) {
            ::setenv("HOME", previousHome->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        // The error_code overload does not throw, so a folder that cannot be removed does not fail
        // a test that has already passed.
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    fs::path home;
    std::optional<std::string> previousHome;
};

using ShowPanel = std::function<std::optional<fs::path>()>;

// One row of the panel table: how to open the panel, what it must show, what the user types and
// which path must come back.
struct PanelCase {
    const char* name;
    ShowPanel run;
    Shown expected;
    QString typed;    // into the name field, in the folder the panel opened
    fs::path result;  // relative to the home folder
};

// For each row the answerer types the name and accepts while entry.run() blocks; the snapshot and
// the returned path are compared afterwards. The report row, for example, types "summary" in the
// home folder and must get home/summary.pdf back.
TEST_F(MeetingPanelTest, EachPanelAsksForWhatItsCallerNeedsAndAnswersWithTheChoice) {
    SystemMeetingWorkspacePanelSelector workspace;
    SystemMeetingRecordingImportPanel recordings;
    const QString homeText = QString::fromStdString(home.string());
    const QStringList pdf{QStringLiteral("PDF documents (*.pdf)")};
    // The lambdas refer to the two selectors above, so the table must not outlive them. In the
    // path-like title the slashes turn into dashes and the leading dots go, so "../Q3/Q4 review"
    // is proposed as "-Q3-Q4 review". A report named just ".pdf" has no title left and falls back
    // to "Meeting Report.pdf".
    const std::vector<PanelCase> cases{
        {"a bundle is a folder to open", [&] { return workspace.chooseBundleToOpen(); },
         {"Open Meeting", "Open", FilePanelRequest::Kind::openFolder, {}, homeText, {}},
         "Standup", "Standup"},
        {"a bundle is saved under a name proposed from its title",
         [&] { return workspace.chooseBundleSaveLocation("Weekly sync"); },
         {"Save Meeting", "Save", FilePanelRequest::Kind::save, {}, homeText, "Weekly sync"},
         "Monday", "Monday"},
        {"a title that names a path proposes one plain name",
         [&] { return workspace.chooseBundleSaveLocation("../Q3/Q4 review"); },
         {"Save Meeting", "Save", FilePanelRequest::Kind::save, {}, homeText, "-Q3-Q4 review"},
         "Q3", "Q3"},
        {"the report is a PDF, and a typed name gets its suffix",
         [&] { return workspace.chooseReportExportLocation("Weekly sync.pdf"); },
         {"Export Report", "Export", FilePanelRequest::Kind::save, pdf, homeText, "Weekly sync.pdf"},
         "summary", "summary.pdf"},
        {"an untitled report still proposes a name", [&] { return workspace.chooseReportExportLocation(".pdf"); },
         {"Export Report", "Export", FilePanelRequest::Kind::save, pdf, homeText,
          "Meeting Report.pdf"},
         "notes.pdf", "notes.pdf"},
        {"a recording is an existing file, looked for among the videos",
         [&] { return recordings.chooseRecordingToImport(); },
         {"Import Recording", "Import", FilePanelRequest::Kind::openFile,
          {"Movies (*.mp4 *.mov *.m4v *.mkv *.webm)", "All files (*)"}, homeText + "/Videos", {}},
         "call.mp4", "Videos/call.mp4"},
    };
    for (const PanelCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        PanelAnswerer answerer(typeAndAccept(entry.typed));
        const std::optional<fs::path> answer = entry.run();
        // Fatal, because the next line dereferences the snapshot.
        ASSERT_TRUE(answerer.shown().has_value());
        const Shown& shown = *answerer.shown();
        EXPECT_EQ(shown.title, entry.expected.title);
        EXPECT_EQ(shown.acceptLabel, entry.expected.acceptLabel);
        EXPECT_EQ(shown.kind, entry.expected.kind);
        // Rows without expected filters skip this check, so an empty list means "not compared"
        // rather than "must show none".
        if (!entry.expected.nameFilters.isEmpty()) EXPECT_EQ(shown.nameFilters, entry.expected.nameFilters);
        EXPECT_EQ(shown.folder, entry.expected.folder);
        EXPECT_EQ(shown.proposedName, entry.expected.proposedName);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, home / entry.result);
    }
}

// Each chooser must report a rejected panel as an empty optional, not as an empty path or the
// proposed name.
TEST_F(MeetingPanelTest, DismissingAPanelChoosesNothing) {
    SystemMeetingWorkspacePanelSelector workspace;
    SystemMeetingRecordingImportPanel recordings;
    const std::vector<ShowPanel> runs{[&] { return workspace.chooseBundleToOpen(); },
                                [&] { return workspace.chooseBundleSaveLocation("Weekly sync"); },
                                [&] { return workspace.chooseReportExportLocation("Weekly sync.pdf"); },
                                [&] { return recordings.chooseRecordingToImport(); }};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        PanelAnswerer answerer([](FilePanel& panel) { panel.reject(); });
        EXPECT_EQ(runs[i](), std::nullopt);
        // Without this, a chooser that returned nothing because it never opened a panel would pass
        // as well.
        EXPECT_TRUE(answerer.shown().has_value());
    }
}

TEST(FileNameForTitleTest, ProposesAPlainFileNameFromAnyTitle) {
    const QString fallback = QStringLiteral("Meeting");
    // Repeats whole strings, so for text outside ASCII `count` is a number of characters and the
    // byte length is larger.
    const auto repeated = [](const std::string& text, int count) {
        std::string made;
        for (int i = 0; i < count; ++i) made += text;
        return made;
    };
    // Names are cut at 200 UTF-8 bytes, never inside a character.
    const std::string emojiAtCut = std::string(197, 'a') + "\xF0\x9F\x98\x80" + "tail";
    // The title is a std::string so that a row can carry raw UTF-8 and a NUL byte. The NUL row
    // passes its length, 8, because a plain C string would end after "nul".
    struct Case {
        std::string title;
        QString expected;
    };
    // The long rows work out the cut. "é" takes 2 bytes, so 100 of the 150 fit into 200. "会" takes
    // 3, so 66 fit in 198 bytes and one more would need 201. After 197 letters a 4-byte emoji
    // would end at 201 and is dropped with all that follows; after 196 it ends at exactly 200 and
    // stays. The 300 leading spaces must go before the cut, or nothing would be left of the last
    // title.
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

// Every file and folder under `root` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& root) {
    // Keyed by path, so two listings are equal only if the same entries exist with the same sizes
    // and times.
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
    std::error_code error;
    // Errors end the walk instead of throwing. A root that does not exist gives an empty map, so a
    // folder created later shows up as a difference.
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Folders count as size 0, because file_size is not portable for them; their modification
        // time still changes when an entry is added or removed.
        entries[it->path().string()] = {it->is_regular_file() ? it->file_size() : 0, it->last_write_time()};
    }
    return entries;
}

// A panel keeps nothing once it closes: choosing, saving and dismissing write nothing to the
// settings folder (Qt's own file dialog wrote its state there, with a flush to disk, on the GUI
// thread as it closed) or anywhere else.
TEST_F(MeetingPanelTest, APanelWritesNothingWhenItCloses) {
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    const auto configBefore = listing(config);
    const auto homeBefore = listing(home);
    SystemMeetingWorkspacePanelSelector workspace;
    {
        PanelAnswerer answerer(typeAndAccept(QStringLiteral("Standup")));
        EXPECT_EQ(workspace.chooseBundleToOpen(), home / "Standup");
    }
    {
        PanelAnswerer answerer(typeAndAccept(QStringLiteral("summary")));
        // The path comes back although no such file exists. The home listing compared at the end
        // shows that choosing it did not create the file either.
        EXPECT_EQ(workspace.chooseReportExportLocation("Weekly sync.pdf"), home / "summary.pdf");
    }
    {
        PanelAnswerer answerer([](FilePanel& panel) { panel.reject(); });
        EXPECT_EQ(workspace.chooseBundleToOpen(), std::nullopt);
    }
    EXPECT_EQ(listing(config), configBefore);
    EXPECT_EQ(listing(home), homeBefore);
}

// What a name typed into a panel leads to: a folder typed into a file panel is entered, not
// chosen; a folder panel with nothing named chooses the folder it shows; a file to save over is
// replaced only when the user agrees.
TEST_F(MeetingPanelTest, TypedNamesAreEnteredChosenOrConfirmed) {
    SystemMeetingRecordingImportPanel recordings;
    {
        // Into Standup from the videos folder, then out again by a path of its own.
        std::vector<fs::path> visited;
        // One answer accepts three times in the same panel. The first two names are folders, so
        // they only change the folder shown; the third is a file and closes the panel.
        PanelAnswerer answerer([&](FilePanel& panel) {
            panel.setName(QStringLiteral("../Standup"));
            panel.accept();
            visited.push_back(panel.folder());
            panel.setName(QString::fromStdString((home / "Videos").string()));
            panel.accept();
            visited.push_back(panel.folder());
            EXPECT_TRUE(panel.isVisible()) << "a folder is no file to open";
            panel.setName(QStringLiteral("call.mp4"));
            panel.accept();
        });
        EXPECT_EQ(recordings.chooseRecordingToImport(), home / "Videos" / "call.mp4");
        // Paths compare element by element, so the panel has to report home/Standup itself; a
        // folder left as Videos/../Standup would not match.
        EXPECT_EQ(visited, (std::vector<fs::path>{home / "Standup", home / "Videos"}));
    }
    {
        FilePanelRequest request;
        request.kind = FilePanelRequest::Kind::openFolder;
        request.startFolder = home / "Videos";
        PanelAnswerer answerer([](FilePanel& panel) { panel.accept(); });
        EXPECT_EQ(runFilePanel(request), home / "Videos");
    }
    // Runs the same save twice over the existing call.mp4, answering No and then Yes.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "kept");
        FilePanelRequest request;
        request.kind = FilePanelRequest::Kind::save;
        request.startFolder = home / "Videos";
        request.suggestedName = QStringLiteral("call.mp4");
        // The question comes up inside the panel's accept; it is answered from the event loop.
        QTimer answerQuestion;
        // A second timer is needed because the answerer has stopped its own and is waiting inside
        // panel.accept() while the question is open. Ticks that find no message box do nothing.
        answerQuestion.setInterval(10);
        bool asked = false;
        QObject::connect(&answerQuestion, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            asked = true;
            EXPECT_EQ(box->text(), QStringLiteral("\"call.mp4\" already exists. Do you want to replace it?"));
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        answerQuestion.start();
        bool stillOpen = false;
        PanelAnswerer answerer([&](FilePanel& panel) {
            panel.accept();
            // Read straight after accept() returns: Yes has closed the panel, No leaves it open.
            // In the second case it must be rejected, or runFilePanel would never return.
            stillOpen = panel.isVisible();
            if (stillOpen) panel.reject();
        });
        const auto chosen = runFilePanel(request);
        EXPECT_TRUE(asked);
        EXPECT_EQ(stillOpen, !replace);
        EXPECT_EQ(chosen, replace ? std::optional<fs::path>(home / "Videos" / "call.mp4") : std::nullopt);
    }
}

// New Folder asks for a name, makes the folder and goes into it, so that choosing now picks it;
// the folder it made is listed where it was made.
TEST_F(MeetingPanelTest, ANewFolderIsMadeEnteredAndListed) {
    FilePanelRequest request;
    request.kind = FilePanelRequest::Kind::openFolder;
    request.startFolder = home;
    QTimer answerName;
    answerName.setInterval(10);
    // The name dialog runs its own modal loop inside the button click below, so it too is answered
    // from a separate timer.
    QObject::connect(&answerName, &QTimer::timeout, [&] {
        auto* asking = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (asking == nullptr) return;
        asking->setTextValue(QStringLiteral("Clips"));
        asking->accept();
    });
    answerName.start();
    bool listed = false;
    PanelAnswerer answerer([&](FilePanel& panel) {
        // The click returns only after the dialog has been answered, so the new folder is already
        // the current one on the next line.
        panel.findChild<QPushButton*>(QStringLiteral("newFolderButton"))->click();
        EXPECT_EQ(panel.folder(), home / "Clips");
        // Goes back up to the home folder, where the new folder should be listed as an entry.
        panel.findChild<QToolButton*>(QStringLiteral("upButton"))->click();
        auto* entries = panel.findChild<QTreeView*>(QStringLiteral("entries"));
        // Rows are counted below the view's root index, which stands for the folder on display,
        // not below the top of the model.
        const QModelIndex root = entries->rootIndex();
        for (int row = 0; row < entries->model()->rowCount(root); ++row) {
            listed = listed || entries->model()->index(row, 0, root).data().toString() == QStringLiteral("Clips");
        }
        // Typed relative to the home folder now on display, this resolves to home/Clips.
        panel.setName(QStringLiteral("Clips"));
        panel.accept();
    });
    EXPECT_EQ(runFilePanel(request), home / "Clips");
    EXPECT_TRUE(fs::is_directory(home / "Clips"));
    EXPECT_TRUE(listed);
}

TEST_F(MeetingPanelTest, ScreenshotOfTheExportPanel) {
    SystemMeetingWorkspacePanelSelector workspace;
    bool saved = false;
    PanelAnswerer answerer([&](FilePanel& panel) {
        panel.resize(720, 440);
        // Lets the resize and the layout it causes take effect before the picture is taken.
        test::processPendingEvents();
        saved = test::saveScreenshot(panel, QStringLiteral("meeting-export-panel"));
        panel.reject();
    });
    EXPECT_EQ(workspace.chooseReportExportLocation("Weekly sync.pdf"), std::nullopt);
    EXPECT_TRUE(saved);
}

}  // namespace
}  // namespace zentavo::app
