#include "web/TransData.h"

#include "platform/Log.h"

TransData::TransData(QObject *parent) : QObject(parent) {}

TransData *TransData::instance()
{
    static TransData *self = new TransData;
    return self;
}

void TransData::setData(const QString &Key, const QString &Key1, const QString &data)
{
    auto it = m_values.find(Key);
    if (it != m_values.end())
        it.value() = data;
    emit _sig_trigger(Key, Key1, data);
}

void TransData::removeData(const QString &Key)
{
    m_values.remove(Key);
}

bool TransData::isExist(const QString &dataKey) const
{
    return m_values.contains(dataKey);
}

bool TransData::windowCommand(const QString &p1, const QString &p2, const QString &p3, const QString &windowUrl)
{
    if (p3 == QLatin1String("ADD_GROUPUSER_LIST")) {
        setData(p1, p2, p3);
        return true;
    }
    if (p3 == QLatin1String("DEL_GROUPUSER_LIST")) {
        setData(p1, p2, p3);
        return false;
    }
    if (p3 == QLatin1String("CLOSEWINDOWS"))
        return windowUrl == p2;
    if (p3 == QLatin1String("SEND_MSG")) {
        setData(p1, p2, p3);
        return !p1.contains(QLatin1String("clickRoomNameWeb")) && !p1.contains(QLatin1String("dismissRoom"))
               && !p1.contains(QLatin1String("recoverRoom"));
    }
    qCDebug(lcWeb).noquote() << "portal window: command" << p3 << "not handled here";
    return false;
}
