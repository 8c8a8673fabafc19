#pragma once
#include <QObject>
#include <QString>

// QML type WebRunPlatform: native portal windows, and plain portal requests
// whose answer nobody waits for.
class WebRunPlatform : public QObject
{
    Q_OBJECT
public:
    explicit WebRunPlatform(QObject *parent = nullptr);

public slots:
    // A GET with the session cookie; the reply is ignored.
    void _slot_request(const QString &strUrl, const QString &strJessionId);
};
