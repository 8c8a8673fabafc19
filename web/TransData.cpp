#include "web/TransData.h"

TransData::TransData(QObject *parent) : QObject(parent) {}

TransData *TransData::instance()
{
    static TransData *self = new TransData;
    return self;
}
