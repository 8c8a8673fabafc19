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

    // What a portal window does with a command of one of its pages: relays
    // it (SEND_MSG, ADD_GROUPUSER_LIST, DEL_GROUPUSER_LIST) and answers
    // whether the window closes (ADD_GROUPUSER_LIST; SEND_MSG unless the
    // payload names a room click, a dismissed or a recovered room;
    // CLOSEWINDOWS when windowUrl is p2).
    Q_INVOKABLE bool windowCommand(const QString &p1, const QString &p2, const QString &p3, const QString &windowUrl);

public slots:
    void setData(const QString &Key, const QString &Key1, const QString &data);
    void removeData(const QString &Key);
    bool isExist(const QString &dataKey) const;

signals:
    void _sig_trigger(QString Key, QString Key1, QString data);

private:
    QMap<QString, QString> m_values;
};
