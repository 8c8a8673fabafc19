#include "FakeNotificationServer.h"

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("fake-notification-server");
} // namespace

FakeNotificationServer::FakeNotificationServer(QObject *parent)
    : QObject(parent)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{
}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeNotificationServer::start()
{
    if (m_running)
        return true;
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerObject(objectPath, this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportScriptableSignals))
        return false;
    if (!m_bus.registerService(serviceName)) {
        m_bus.unregisterObject(objectPath);
        return false;
    }
    m_running = true;
    return true;
}

void FakeNotificationServer::stop()
{
    if (!m_running)
        return;
    m_bus.unregisterService(serviceName);
    m_bus.unregisterObject(objectPath);
    m_running = false;
}

QVariantMap FakeNotificationServer::call(int i) const
{
    const Call &c = m_calls.at(i);
    return {{QStringLiteral("appName"), c.appName}, {QStringLiteral("replacesId"), c.replacesId},
            {QStringLiteral("summary"), c.summary}, {QStringLiteral("body"), c.body},
            {QStringLiteral("actions"), c.actions}, {QStringLiteral("id"), c.id}};
}

QVariantList FakeNotificationServer::closedIds() const
{
    QVariantList ids;
    for (uint id : m_closed)
        ids << id;
    return ids;
}

void FakeNotificationServer::clear()
{
    m_calls.clear();
    m_closed.clear();
}

void FakeNotificationServer::click(uint id, const QString &action)
{
    emit ActionInvoked(id, action);
}

void FakeNotificationServer::expire(uint id)
{
    emit NotificationClosed(id, 1);
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                                    const QString &body, const QStringList &actions, const QVariantMap &hints, int)
{
    Call c;
    c.appName = appName;
    c.replacesId = replacesId;
    c.summary = summary;
    c.body = body;
    c.actions = actions;
    c.hints = hints;
    c.id = replacesId != 0 ? replacesId : ++m_next;
    m_calls << c;
    emit notified();
    return c.id;
}

void FakeNotificationServer::CloseNotification(uint id)
{
    m_closed << id;
    emit closeRequested();
    emit NotificationClosed(id, 3);
}

QStringList FakeNotificationServer::GetCapabilities() const
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
}
