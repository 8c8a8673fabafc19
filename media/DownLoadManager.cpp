#include "media/DownLoadManager.h"

DownLoadManager::DownLoadManager(QObject *parent) : QObject(parent) {}

DownLoadManager *DownLoadManager::instance()
{
    static DownLoadManager *self = new DownLoadManager;
    return self;
}
