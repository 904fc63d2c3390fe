#pragma once

#include <QObject>

#include <functional>

namespace zentavo::app {

// One Zentavo per desktop session: the first instance owns the name "com.zentavo.recorder" on
// the session bus; a second start asks it to bring its main window up (what reopening the
// application does elsewhere) and ends. Without a session bus every start runs on its own.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.zentavo.recorder.Application")

public:
    static constexpr const char* serviceName = "com.zentavo.recorder";

    // False when another instance already runs; it has then been asked to reopen.
    bool claim(std::function<void()> onReopen);

public Q_SLOTS:
    Q_SCRIPTABLE void Reopen();

private:
    std::function<void()> onReopen_;
};

}  // namespace zentavo::app
