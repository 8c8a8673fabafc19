#include "platform/DesktopNotifier.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"

#include <QGuiApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QWindow>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString iface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
// A service that takes longer than this is treated as absent for that call.
constexpr int callTimeoutMs = 5000;
} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        reportFailure(QStringLiteral("no session bus"));
        return;
    }
    // Matched on path and interface only: naming the service would make Qt
    // look its owner up with a call that blocks. Only our own numbers count.
    m_bus.connect(QString(), path, iface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), path, iface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::enabled() const
{
    return SettingsStore().value(settingsGroup(), settingsKey()) != QLatin1String("0");
}

void DesktopNotifier::setEnabled(bool on)
{
    SettingsStore().setValue(settingsGroup(), settingsKey(), on ? QStringLiteral("1") : QStringLiteral("0"));
    if (!on)
        withdrawAll();
}

QString DesktopNotifier::bodyText(const QString &text)
{
    return text.toHtmlEscaped();
}

void DesktopNotifier::notify(const QString &key, const QString &title, const QString &text,
                             QWindow *conversationWindow)
{
    if (!m_bus.isConnected() || !enabled())
        return;
    if (conversationWindow && conversationWindow->isVisible() && conversationWindow->isActive())
        return;
    Entry &entry = m_entries[key];
    entry.wanted = true;
    watchWindow(key, conversationWindow);
    if (entry.inFlight) {
        // Sent once the service has numbered the previous one, to replace it.
        entry.hasQueued = true;
        entry.queuedTitle = title;
        entry.queuedText = text;
        return;
    }
    send(key, title, text);
}

void DesktopNotifier::watchWindow(const QString &key, QWindow *window)
{
    Entry &entry = m_entries[key];
    disconnect(entry.windowWatch);
    if (!window)
        return;
    QPointer<QWindow> guarded(window);
    entry.windowWatch = connect(window, &QWindow::activeChanged, this, [this, key, guarded] {
        if (guarded && guarded->isActive())
            withdraw(key);
    });
}

void DesktopNotifier::forget(QHash<QString, Entry>::iterator entry)
{
    disconnect(entry->windowWatch);
    m_entries.erase(entry);
}

void DesktopNotifier::send(const QString &key, const QString &title, const QString &text)
{
    Entry &entry = m_entries[key];
    entry.inFlight = true;
    entry.title = title;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("Notify"));
    QVariantMap hints;
    // Portal pages (the reminders) have keys that are paths; conversations do not.
    if (!key.startsWith(QLatin1Char('/')))
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    call << QGuiApplication::applicationDisplayName() << entry.id << QString() << title << bodyText(text)
         << QStringList{defaultAction, QStringLiteral("打开")} << hints << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher *w) { sent(key, w); });
}

void DesktopNotifier::sent(const QString &key, QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    it->inFlight = false;
    if (reply.isError()) {
        reportFailure(reply.error().name() + QStringLiteral(": ") + reply.error().message());
    } else {
        if (it->id != 0 && it->id != reply.value())
            m_keys.remove(it->id);
        it->id = reply.value();
        m_keys.insert(it->id, key);
    }
    if (!it->wanted) {
        const uint id = it->id;
        m_keys.remove(id);
        forget(it);
        close(id);
        return;
    }
    if (it->hasQueued) {
        it->hasQueued = false;
        send(key, it->queuedTitle, it->queuedText);
    }
}

void DesktopNotifier::withdraw(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (it->inFlight) {
        // Closed as soon as its number is known.
        it->wanted = false;
        it->hasQueued = false;
        disconnect(it->windowWatch);
        return;
    }
    const uint id = it->id;
    m_keys.remove(id);
    forget(it);
    close(id);
}

void DesktopNotifier::withdrawAll()
{
    const QStringList keys = m_entries.keys();
    for (const QString &key : keys)
        withdraw(key);
}

void DesktopNotifier::close(uint id)
{
    if (id == 0 || !m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, iface, QStringLiteral("CloseNotification"));
    call << id;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
}

void DesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    const auto it = m_keys.constFind(id);
    if (it == m_keys.constEnd() || action != defaultAction)
        return;
    const QString key = it.value();
    emit activated(key, m_entries.value(key).title);
}

void DesktopNotifier::onNotificationClosed(uint id, uint /*reason*/)
{
    const QString key = m_keys.take(id);
    if (key.isEmpty())
        return;
    auto entry = m_entries.find(key);
    if (entry == m_entries.end() || entry->id != id)
        return;
    // Gone from the screen: the next message shows a new one. A pending call's
    // answer still belongs to the entry.
    if (entry->inFlight)
        entry->id = 0;
    else
        forget(entry);
}

void DesktopNotifier::reportFailure(const QString &what)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    qCInfo(lcUi).noquote() << "desktop notifications unavailable (the tray still flashes):" << what;
}
