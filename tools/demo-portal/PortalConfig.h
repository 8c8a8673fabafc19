#pragma once

#include <QString>

// Run-time settings of the demo portal, filled from the command line.
struct PortalConfig
{
    int port = 0;                          // 0: the system picks a free port
    QString dbPath;                        // SQLite file, created and seeded when new
    QString dataDir;                       // avatars, group pictures, downloads, stored files
    QString xmppHost = QStringLiteral("127.0.0.1");
    QString xmppPort = QStringLiteral("5222");
    // Addresses of users (org + "pq" + uid + "@" + xmppDomain) and rooms
    // (node + "@" + conferenceDomain).
    QString xmppDomain = QStringLiteral("im.tovrin.local");
    QString conferenceDomain = QStringLiteral("conference.im.tovrin.local");
    QString clientVersion = QStringLiteral("2018.10.18.8");
    qint64 sessionLifetimeSecs = 7200;     // idle time after which a session expires
    int historyPageSize = 20;              // records per page of /im/showMessageList
    qint64 maxUploadBytes = qint64(2) * 1024 * 1024 * 1024;
    int logoutDelayMs = 0;                 // /logOut answers this much later
    // Every countsTickSecs seconds (0: never) each user of tickOrganisation
    // gets a reminder, and every second time a mail (/demo/tick does one
    // round at once).
    int countsTickSecs = 0;
    QString tickOrganisation = QStringLiteral("1001");

    QString avatarDir() const { return dataDir + QStringLiteral("/avatars"); }
    QString groupDir() const { return dataDir + QStringLiteral("/groups"); }
    QString downloadDir() const { return dataDir + QStringLiteral("/download"); }
    QString fileDir() const { return dataDir + QStringLiteral("/files"); }
    // Installer name announced by /sys/getAPPMessage and served under /download/.
    QString installerName() const
    {
        return QStringLiteral("quavel_zuv_setup_") + clientVersion + QStringLiteral(".exe");
    }
};
