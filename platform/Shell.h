#pragma once
#include <QString>
#include <functional>

// What the desktop shell does for the client: open a file with the program
// associated with its type, open a folder in the file manager, start a helper
// program. Qt's desktop services and process class do it on every platform
// (on Windows through the shell's "open").
namespace Shell {

// Opens a file, a folder or a program the way the file manager would.
// Returns false when the desktop refused.
bool open(const QString &path);

// Starts program with one argument in workingDir, without waiting for it.
bool start(const QString &program, const QString &argument, const QString &workingDir);

// Replaces what open() does (tests, sessions without a desktop); an empty
// function restores the desktop's handler.
using Opener = std::function<bool(const QString &path)>;
void setOpener(Opener opener);

} // namespace Shell
