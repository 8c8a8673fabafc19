#pragma once
#include <QString>

// Starting the client with the user's desktop session.
//
// One entry per application name. On Windows it is a string value under the
// current user's Run key; on Linux it is an XDG autostart file,
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when unset). Each
// platform has its own implementation file; callers see only this.
namespace Autostart {

enum class Result {
    Done,
    OpenFailed,  // the place of the entry could not be opened for writing
    WriteFailed, // it opened, but the entry could not be written
};

// How log lines name the place of the entries.
QString logLocation();

// Registers program (a full path in native form) to start under name.
Result enable(const QString &name, const QString &program);

// Removes the entry; true when none is left (also when there was none).
bool disable(const QString &name);

// The program registered under name, empty when there is no entry.
QString program(const QString &name);

} // namespace Autostart
