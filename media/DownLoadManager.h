#pragma once
#include <QObject>

// Context object downLoadManager: downloads into the per-user cache.
class DownLoadManager : public QObject
{
    Q_OBJECT
public:
    explicit DownLoadManager(QObject *parent = nullptr);
    static DownLoadManager *instance();
};
