#include "platform/SessionScope.h"

namespace SessionScope {

QString scoped(const QString &name)
{
    return name;
}

} // namespace SessionScope
