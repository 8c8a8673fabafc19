#pragma once
#include <QObject>

// QML type interface: the script bridge object that portal pages call.
class interface : public QObject
{
    Q_OBJECT
public:
    explicit interface(QObject *parent = nullptr);
};
