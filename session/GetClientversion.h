#pragma once
#include <QObject>

// QML type GetClientversion: the announcement of a newer client version.
class GetClientversion : public QObject
{
    Q_OBJECT
public:
    explicit GetClientversion(QObject *parent = nullptr);
};
