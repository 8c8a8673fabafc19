#include "session/Register.h"

Register::Register(QObject *parent) : QObject(parent) {}

Register *Register::instance()
{
    static Register *self = new Register;
    return self;
}
