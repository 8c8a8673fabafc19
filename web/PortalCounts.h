#pragma once
// Context object portalCounts: the portal's unread mail and pending reminder
// counts for the top bar and the tray.
//
// Once started (after the first conversation list of a sign-in) it asks the
// portal every ten minutes, at once the first time; the top bar's mail and
// reminder buttons ask again in between (pollNow). What an answer changes is
// decided here:
//  - the counters (texts, "0" until the first answer);
//  - the reminder notice: answers alternate between an alerting one (tone,
//    flashing, an entry in the tray list) and a quiet one (the entry's count
//    only). A totalCount of the number 0 clears the notice; "0" as text is a
//    count like any other.
// An answer saying that the session expired is the portal client's to handle
// (it renews the session); once renewed, the counts are asked for again.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class PortalClient;

class PortalCounts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emailCount READ emailCount NOTIFY countsChanged)
    Q_PROPERTY(QString reminderCount READ reminderCount NOTIFY countsChanged)
    Q_PROPERTY(QString userId READ userId WRITE setUserId NOTIFY userIdChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
public:
    static constexpr int kIntervalMs = 600000;

    explicit PortalCounts(PortalClient *portal, QObject *parent = nullptr);
    static PortalCounts *instance();

    QString emailCount() const { return m_email; }
    QString reminderCount() const { return m_reminder; }
    // The user's numeric portal id ("userId" of the login answer).
    QString userId() const { return m_userId; }
    void setUserId(const QString &id);
    bool running() const { return m_timer.isActive(); }

    // Starts polling (the first request goes at once); a second start while
    // running changes nothing.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Asks now, outside the ten-minute rhythm.
    Q_INVOKABLE void pollNow();
    // Back to "0" and the first answer alerting again (a new sign-in).
    Q_INVOKABLE void reset();
    // What one answer of the count request changes (the request's handler).
    Q_INVOKABLE void parsedata(const QString &strdata);

signals:
    void countsChanged();
    void userIdChanged();
    void runningChanged();
    // Reminders are pending: count to show; alert asks for the tone, the
    // flashing and the entry in the tray list, otherwise only the entry's
    // count changes.
    void reminderNotice(int count, bool alert);
    // No reminder is pending any more: the tray entry goes.
    void reminderCleared();

private:
    QPointer<PortalClient> m_portal;
    QTimer m_timer;
    QString m_email = QStringLiteral("0");
    QString m_reminder = QStringLiteral("0");
    QString m_userId;
    int m_toggle = 0;
};
