#include "web/WebIEPlatform.h"

WebIEPlatform::WebIEPlatform(QObject *parent) : QObject(parent) {}
