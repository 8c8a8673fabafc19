#include "platform/SessionScope.h"

#include <unistd.h>

namespace SessionScope {

QString scoped(const QString &name)
{
    return name + QLatin1Char('-') + QString::number(::getuid());
}

} // namespace SessionScope
