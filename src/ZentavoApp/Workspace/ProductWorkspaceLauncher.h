#pragma once

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class QHBoxLayout;

namespace zentavo::meeting {
class MeetingReportWorkspaceModel;
}

namespace zentavo::app {

// A row of launcher cards for the application's workspace windows. No card is defined yet (no
// titles, icons or target windows), so the row is empty; nothing in the application shows it.
// It keeps the layout and the two inputs a card would use, so a card can be added in one place.
class ProductWorkspaceLauncher final : public QWidget {
    Q_OBJECT
public:
    using OpenWindow = std::function<void(const std::string& windowIdentifier)>;

    ProductWorkspaceLauncher(OpenWindow openWindow, std::shared_ptr<meeting::MeetingReportWorkspaceModel> meetingReports,
                             QWidget* parent = nullptr);
    ~ProductWorkspaceLauncher() override;
    ProductWorkspaceLauncher(const ProductWorkspaceLauncher&) = delete;
    ProductWorkspaceLauncher& operator=(const ProductWorkspaceLauncher&) = delete;

    [[nodiscard]] int cardCount() const;

private:
    OpenWindow openWindow_;
    std::shared_ptr<meeting::MeetingReportWorkspaceModel> meetingReports_;
    std::size_t observation_ = 0;
    QHBoxLayout* row_ = nullptr;
};

}  // namespace zentavo::app
