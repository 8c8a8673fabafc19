#pragma once
// A desktop notification service for the tests: takes the name
// org.freedesktop.Notifications on a connection of its own to the session
// bus, records what clients ask of it and clicks on request.
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0; // the number given back
    };

    explicit FakeNotificationServer(QObject *parent = nullptr);
    ~FakeNotificationServer() override;

    // False without a session bus, or when the name is taken.
    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE bool running() const { return m_running; }

    const QList<Call> &calls() const { return m_calls; }
    const QList<uint> &closed() const { return m_closed; }

    // For Qt Quick tests.
    Q_INVOKABLE int callCount() const { return m_calls.size(); }
    Q_INVOKABLE QVariantMap call(int i) const;
    Q_INVOKABLE QVariantList closedIds() const;
    Q_INVOKABLE void clear();
    // The user clicks the notification (the "default" action), or another action.
    Q_INVOKABLE void click(uint id, const QString &action = QStringLiteral("default"));
    // The notification goes away by itself (expired).
    Q_INVOKABLE void expire(uint id);

public slots:
    // The service's interface, as the freedesktop notification service has it.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities() const;

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString &actionKey);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
    // For the tests only (not on the bus).
    void notified();
    void closeRequested();

private:
    QDBusConnection m_bus;
    QList<Call> m_calls;
    QList<uint> m_closed;
    uint m_next = 0;
    bool m_running = false;
};
