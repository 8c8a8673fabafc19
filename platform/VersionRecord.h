#pragma once
#include <QString>

// The version of the installed client, recorded for the updater and other
// tools outside the client.
//
// Windows: value "zuv" under HKEY_CURRENT_USER\Software\Microsoft\Windows\zuv.
// Linux: key "zuv" in group [zuv] of $XDG_CONFIG_HOME/quavel_zuv/zuv.ini
// (~/.config when unset), an INI file of the client's own.
namespace VersionRecord {

// Where the record lives (for logs).
QString location();

// Returns false when the record could not be written.
bool write(const QString &version);

// The recorded version, empty when there is none.
QString read();

} // namespace VersionRecord
