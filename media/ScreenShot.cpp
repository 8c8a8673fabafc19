#include "media/ScreenShot.h"

ScreenShot::ScreenShot(QObject *parent) : QObject(parent) {}
