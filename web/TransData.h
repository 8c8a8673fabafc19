#pragma once
#include <QMap>
#include <QObject>
#include <QString>

// Context object transData: relays the commands of portal pages to the
// panels. A relayed command arrives as _sig_trigger(Key, Key1, data): Key is
// the page's first value (the payload), Key1 its second, data the command
// word. Its map of values is only written for keys it already holds; nothing
// adds keys, so in this client only the signal has an effect.
class TransData : public QObject
{
    Q_OBJECT
public:
    explicit TransData(QObject *parent = nullptr);
    static TransData *instance();

    // Hands on one bridge call: every portal window runs every call, but the
    // panels hear each call once (call numbers from the bridge; 0 is never
    // a call and always passes).
    void relay(quint64 call, const QString &Key, const QString &Key1, const QString &data);

public slots:
    void setData(const QString &Key, const QString &Key1, const QString &data);
    void removeData(const QString &Key);
    bool isExist(const QString &dataKey) const;

signals:
    void _sig_trigger(QString Key, QString Key1, QString data);

private:
    QMap<QString, QString> m_values;
    quint64 m_lastCall = 0;
};
