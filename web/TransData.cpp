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

void TransData::relay(quint64 call, const QString &Key, const QString &Key1, const QString &data)
{
    if (call != 0) {
        if (call == m_lastCall) {
            qCDebug(lcWeb) << "bridge call" << call << "already relayed";
            return;
        }
        m_lastCall = call;
    }
    setData(Key, Key1, data);
}
