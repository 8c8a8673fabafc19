#pragma once
#include <QObject>

// Context object transData: relays room commands from portal pages to the panels.
class TransData : public QObject
{
    Q_OBJECT
public:
    explicit TransData(QObject *parent = nullptr);
    static TransData *instance();
};
