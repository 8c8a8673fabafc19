#include "session/GetClientversion.h"

GetClientversion::GetClientversion(QObject *parent) : QObject(parent) {}
