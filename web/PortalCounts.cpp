#include "web/PortalCounts.h"

#include "platform/Log.h"
#include "session/PortalClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <limits>

PortalCounts::PortalCounts(PortalClient *portal, QObject *parent) : QObject(parent), m_portal(portal)
{
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &PortalCounts::pollNow);
    if (portal)
        connect(portal, &PortalClient::sessionRenewed, this, [this] {
            if (running())
                pollNow();
        });
}

PortalCounts *PortalCounts::instance()
{
    static PortalCounts *self = new PortalCounts(PortalClient::instance());
    return self;
}

void PortalCounts::setUserId(const QString &id)
{
    if (id == m_userId)
        return;
    m_userId = id;
    emit userIdChanged();
}

void PortalCounts::start()
{
    if (m_timer.isActive())
        return;
    m_timer.start();
    emit runningChanged();
    pollNow();
}

void PortalCounts::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    emit runningChanged();
}

void PortalCounts::reset()
{
    stop();
    m_toggle = 0;
    m_email = m_reminder = QStringLiteral("0");
    emit countsChanged();
}

void PortalCounts::pollNow()
{
    if (!m_portal || m_portal->baseUrl().isEmpty())
        return;
    // The portal reads the session from companyId as well as JSESSIONID1.
    const QString session = m_portal->sessionId();
    PortalClient::Request r;
    r.url = m_portal->url(QStringLiteral("/todoList/smsListCountByPC"),
                          {{QStringLiteral("userId"), m_userId},
                           {QStringLiteral("companyId"), session},
                           {QStringLiteral("JSESSIONID1"), session}});
    r.what = "counts";
    m_portal->send(r, this, [this](const PortalClient::Reply &reply) {
        // Only a whole answer with status 200 counts; the counters keep
        // their values otherwise.
        if (reply.ok())
            parsedata(reply.text());
    });
}

namespace {
// A number as a whole number within [min, max] (a cast of what lies
// outside the type is undefined).
template<typename T>
T whole(double v)
{
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return T(v);
}

// A count as the counter shows it: numbers as whole numbers, texts as sent.
QString counterText(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(whole<qint64>(v.toDouble()));
    if (v.isString())
        return v.toString();
    return QString();
}
} // namespace

void PortalCounts::parsedata(const QString &strdata)
{
    if (strdata.contains(QString::fromUtf8(PortalClient::kSessionExpiredText)))
        return; // the portal client renews the session; the next answer counts
    const QJsonObject data = QJsonDocument::fromJson(strdata.toUtf8()).object().value(QLatin1String("data")).toObject();
    const QJsonValue email = data.value(QLatin1String("emailCount"));
    const QJsonValue total = data.value(QLatin1String("totalCount"));
    if (!(total.isDouble() || total.isString()))
        return;
    if (email.isDouble() || email.isString())
        m_email = counterText(email);
    m_reminder = counterText(total);
    emit countsChanged();

    const bool none = total.isDouble() && total.toDouble() == 0;
    const int count = total.isDouble() ? whole<int>(total.toDouble()) : total.toString().toInt();
    const bool alert = m_toggle == 0;
    m_toggle = alert ? 1 : 0;
    if (none) {
        emit reminderCleared();
        return;
    }
    qCDebug(lcWeb) << "reminders pending:" << count << (alert ? "(alert)" : "(quiet)");
    emit reminderNotice(count, alert);
}
