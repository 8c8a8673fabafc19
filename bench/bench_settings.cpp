// Cost of the settings store's open-read-close per call, against a QSettings
// kept open (the baseline a cache would give), on a realistic settings file.
#include "platform/FileIo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {
double perCallMicros(int rounds, const std::function<void()> &op)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        op();
    return t.nsecsElapsed() / 1000.0 / rounds;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    FileIo io(dir.path());
    // A file of the size a real user has: about forty keys.
    for (int i = 0; i < 40; ++i)
        io.writeIniFile(QStringLiteral("group%1").arg(i % 8), QStringLiteral("key%1").arg(i),
                        QStringLiteral("值%1 http://oa.example:8080/path").arg(i));
    const int rounds = 2000;

    QSettings cached(io.store().settingsFilePath(), QSettings::IniFormat);
    const double baselineRead = perCallMicros(rounds, [&] { cached.value(QStringLiteral("group3/key11")); });
    const double storeRead = perCallMicros(rounds, [&] { io.readIniFile(QStringLiteral("group3"), QStringLiteral("key11")); });
    const double baselineWrite = perCallMicros(rounds / 4, [&] {
        cached.setValue(QStringLiteral("group5/key13"), QStringLiteral("x"));
        cached.sync();
    });
    const double storeWrite = perCallMicros(rounds / 4, [&] {
        io.writeIniFile(QStringLiteral("group5"), QStringLiteral("key13"), QStringLiteral("y"));
    });

    std::printf("settings_read_us\t%.1f\t%.1f\n", storeRead, baselineRead);
    std::printf("settings_write_us\t%.1f\t%.1f\n", storeWrite, baselineWrite);
    return 0;
}
