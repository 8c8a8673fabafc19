#pragma once
#include "platform/SettingsStore.h"

#include <QObject>
#include <QString>
#include <functional>

// The message boxes that reports of the platform floor lead to. platform/
// only reports (a signal, a return value); this decides what the user is
// told, and when.
class PlatformNotices : public QObject
{
    Q_OBJECT
public:
    enum class Notice {
        KeychainUnavailable, // "提示": the password will not be remembered
        SettingsNotRestored, // "错误提示": an older client's settings could not be copied
    };
    Q_ENUM(Notice)

    // Listens to the remembered password of every settings file: the first
    // time in the process that one cannot be remembered, the user is told.
    explicit PlatformNotices(QObject *parent = nullptr);

    // Tells the user when the settings of an older client could not be copied.
    void settingsMigrated(SettingsStore::Migration result);

    static QString title(Notice notice);
    static QString text(Notice notice);

    // Shows a notice; the default is a message box (none without a widget
    // application). Tests record them instead.
    using Presenter = std::function<void(Notice)>;
    void setPresenter(Presenter presenter);

private:
    void show(Notice notice);

    Presenter m_presenter;
    bool m_keychainNoticeShown = false;
};
