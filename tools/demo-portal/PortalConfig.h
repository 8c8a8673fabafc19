#pragma once

#include <QString>

// Run-time settings of the demo portal, filled from the command line.
struct PortalConfig
{
    int port = 0;                          // 0: the system picks a free port
    QString dbPath;                        // SQLite file, created and seeded when new
    QString dataDir;                       // avatars, downloads and (later) stored files
    QString xmppHost = QStringLiteral("127.0.0.1");
    QString xmppPort = QStringLiteral("5222");
    QString clientVersion = QStringLiteral("2018.10.18.8");
    qint64 sessionLifetimeSecs = 7200;     // idle time after which a session expires

    QString avatarDir() const { return dataDir + QStringLiteral("/avatars"); }
    QString downloadDir() const { return dataDir + QStringLiteral("/download"); }
    // Installer name announced by /sys/getAPPMessage and served under /download/.
    QString installerName() const
    {
        return QStringLiteral("quavel_zuv_setup_") + clientVersion + QStringLiteral(".exe");
    }
};
