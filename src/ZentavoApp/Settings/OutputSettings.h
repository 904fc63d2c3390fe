#pragma once

#include "ZentavoApp/Settings/SettingsTab.h"
#include "ZentavoApp/Shortcuts/ShortcutSettings.h"

#include <QComboBox>
#include <QPushButton>

#include <filesystem>
#include <vector>

namespace zentavo::app::settings {

// A picker of one shortcut digit; it writes the key at once and lets the panel save and
// register the shortcuts.
class ShortcutPicker final : public QComboBox {
public:
    ShortcutPicker(std::function<void(ShortcutKey)> write, QWidget* parent = nullptr);
    void show(ShortcutKey key);

private:
    std::function<void(ShortcutKey)> write_;
};

// The Output tab: the recordings folder, the file name and format, the four global shortcuts
// and the incomplete recordings.
class OutputSettings final : public SettingsTab {
public:
    OutputSettings(AppModel& commands, const SessionModel& session, const SourcesModel& sources,
                   const OutputModel& output, const EnvironmentModel& environment, QWidget* parent = nullptr);
    void refresh() override;
    // Reveals one file in the file manager (replaced in tests).
    void setRevealer(std::function<void(const std::filesystem::path&)> reveal) { reveal_ = std::move(reveal); }

private:
    void setShortcut(ShortcutAction action, ShortcutKey key);

    AppModel& commands_;
    const SessionModel& session_;
    const SourcesModel& sources_;
    const OutputModel& output_;
    const EnvironmentModel& environment_;
    FormSection* files_;
    SymbolLabel* liveShareNote_;
    QLabel* liveShareCaption_;
    QWidget* folderRow_;
    QLabel* folder_;
    QWidget* filenameRow_;
    QLabel* filename_;
    QWidget* formatRow_;
    QLabel* format_;
    QPushButton* openLast_;
    std::vector<std::pair<ShortcutAction, ShortcutPicker*>> pickers_;
    SymbolLabel* shortcutError_;
    QLabel* shortcutNote_;
    FormSection* incomplete_;
    std::vector<std::filesystem::path> shownRecordings_;
    // One row per abandoned recording, kept while the file is listed.
    std::vector<std::pair<std::filesystem::path, QWidget*>> recordingRows_;
    std::function<void(const std::filesystem::path&)> reveal_;
};

}  // namespace zentavo::app::settings
