#pragma once
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QDBusPendingCallWatcher;
class QWindow;

// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications). One notification per key (a
// conversation, the reminders): a newer one for the same key replaces the one
// shown, withdraw() closes it, and clicking it raises activated().
//
// Every call to the service is asynchronous. Without a service (or a bus) the
// notifier says so once in the log and otherwise does nothing. The setting
// [notify] desktop=0 turns notifications off; anything else leaves them on.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    // A notifier on the given connection (tests use a bus of their own).
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    static QString settingsGroup() { return QStringLiteral("notify"); }
    static QString settingsKey() { return QStringLiteral("desktop"); }
    // Reads the setting each time: the settings window may change it at any moment.
    Q_INVOKABLE bool enabled() const;
    Q_INVOKABLE void setEnabled(bool on);

    // Shows text from title under key, replacing what key showed before. No
    // notification when they are turned off, or when the conversation's
    // window is given and is shown and active; a window given but inactive
    // withdraws the notification once it becomes active. The text is plain:
    // markup in it is shown as typed.
    Q_INVOKABLE void notify(const QString &key, const QString &title, const QString &text,
                            QWindow *conversationWindow = nullptr);
    // Closes key's notification (the conversation was read).
    Q_INVOKABLE void withdraw(const QString &key);
    Q_INVOKABLE void withdrawAll();

    // The body as sent: the service reads a subset of HTML in it.
    static QString bodyText(const QString &text);

signals:
    // The user clicked key's notification; title is the one it was shown with.
    void activated(const QString &key, const QString &title);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    struct Entry
    {
        uint id = 0;            // the service's number, 0 while none is shown
        bool inFlight = false;  // a Notify call waits for its answer
        bool wanted = true;     // false once withdrawn during that wait
        bool hasQueued = false; // a newer text came during that wait
        QString title;
        QString queuedTitle;
        QString queuedText;
        QMetaObject::Connection windowWatch;
    };
    void watchWindow(const QString &key, QWindow *window);
    void forget(QHash<QString, Entry>::iterator entry);
    void send(const QString &key, const QString &title, const QString &text);
    void sent(const QString &key, QDBusPendingCallWatcher *watcher);
    void close(uint id);
    void reportFailure(const QString &what);

    QDBusConnection m_bus;
    QHash<QString, Entry> m_entries;
    QHash<uint, QString> m_keys; // the service's number → key
    bool m_failureReported = false;
};
