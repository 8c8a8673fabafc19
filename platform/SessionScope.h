#pragma once
#include <QString>

// Names of system-wide objects (a shared-memory segment and its lock) made
// private to the user's desktop session, so that clients of another user on
// the same machine neither see nor block them. Each platform has its own
// implementation file; callers see only this.
namespace SessionScope {

// name as it is used in this desktop session. On Linux, name + "-" + the
// user id: System V objects and their key files in the temporary folder are
// shared by every user of the machine, and those of another user cannot be
// opened. On Windows, name unchanged: every session has its own namespace.
QString scoped(const QString &name);

} // namespace SessionScope
