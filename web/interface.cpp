#include "web/interface.h"

interface::interface(QObject *parent) : QObject(parent) {}
