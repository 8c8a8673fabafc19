#pragma once
#include <QObject>
#include <QString>

// QML type GetClientversion: the announcement of a newer client version.
class GetClientversion : public QObject
{
    Q_OBJECT
public:
    explicit GetClientversion(QObject *parent = nullptr);

    // Asks the portal (strUrl: <portal>/sys/getAPPMessage) whether a newer
    // client is out. The check is not built yet: this says so in the log and
    // returns.
    Q_INVOKABLE void getClientversionfromSever(const QString &strUrl);
};
