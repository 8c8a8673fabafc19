// demo-portal: the OA portal that the desktop client signs in to, for
// demonstrations and tests. See README.md for options and seed accounts.

#include "CountsTicker.h"
#include "DemoAvatar.h"
#include "PortalConfig.h"
#include "PortalDb.h"
#include "PortalServer.h"
#include "SeedFiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Prints the message to stderr with the program's prefix and returns 1, so callers write return
// fail(...) and the process exits with status 1; the tests check both that status and the text,
// e.g. "bad --counts-tick".
int fail(const QString &message)
{
    std::fprintf(stderr, "demo-portal: %s\n", message.toUtf8().constData());
    return 1;
}

// Fills config from the command line and checks every value. On the first bad value it stores a
// message in *error and returns false, leaving the later fields untouched. Option defaults are the
// values config already holds, so the help text and unset options show PortalConfig's defaults
// rather than constants repeated here.
bool parseOptions(const QStringList &arguments, PortalConfig *config, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Demonstration OA portal server."));
    parser.addHelpOption();
    // Port 0 is accepted and lets the system pick a free port; the port actually bound is printed
    // later, which is how the tests find it.
    const QCommandLineOption portOpt(QStringLiteral("port"),
        QStringLiteral("Port on 127.0.0.1 (0: any free port)."), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dbOpt(QStringLiteral("db"),
        QStringLiteral("SQLite database file; created and seeded when new."), QStringLiteral("FILE"),
        QStringLiteral("demo-portal.db"));
    const QCommandLineOption dataOpt(QStringLiteral("data-dir"),
        QStringLiteral("Folder for head pictures and downloads (default: beside the database)."),
        QStringLiteral("DIR"));
    const QCommandLineOption xmppHostOpt(QStringLiteral("xmpp-host"),
        QStringLiteral("IM server host given to the client at login."), QStringLiteral("H"),
        config->xmppHost);
    const QCommandLineOption xmppPortOpt(QStringLiteral("xmpp-port"),
        QStringLiteral("IM server port given to the client at login."), QStringLiteral("P"),
        config->xmppPort);
    const QCommandLineOption versionOpt(QStringLiteral("client-version"),
        QStringLiteral("Newest client version announced by /sys/getAPPMessage."),
        QStringLiteral("V"), config->clientVersion);
    const QCommandLineOption lifetimeOpt(QStringLiteral("session-lifetime"),
        QStringLiteral("Seconds of inactivity after which a session expires."),
        QStringLiteral("SECONDS"), QString::number(config->sessionLifetimeSecs));
    const QCommandLineOption domainOpt(QStringLiteral("xmpp-domain"),
        QStringLiteral("XMPP domain of the users' addresses (organisation + \"pq\" + uid + \"@\" + domain)."),
        QStringLiteral("DOMAIN"), config->xmppDomain);
    const QCommandLineOption conferenceOpt(QStringLiteral("conference-domain"),
        QStringLiteral("Conference service domain of the room addresses."),
        QStringLiteral("DOMAIN"), config->conferenceDomain);
    const QCommandLineOption pageSizeOpt(QStringLiteral("history-page-size"),
        QStringLiteral("Records per page of the message history."),
        QStringLiteral("N"), QString::number(config->historyPageSize));
    // The default is shown in whole MiB by integer division, e.g. a limit of 10485760 bytes
    // appears as 10.
    const QCommandLineOption uploadOpt(QStringLiteral("max-upload-mb"),
        QStringLiteral("Largest file accepted by an upload, in MiB."),
        QStringLiteral("MB"), QString::number(config->maxUploadBytes / (1024 * 1024)));
    const QCommandLineOption logoutDelayOpt(QStringLiteral("logout-delay-ms"),
        QStringLiteral("Milliseconds /logOut waits before it answers (for clients that wait for it)."),
        QStringLiteral("MS"), QString::number(config->logoutDelayMs));
    // The help text names the organisation the ticker serves, taken from config->tickOrganisation.
    const QCommandLineOption countsTickOpt(QStringLiteral("counts-tick"),
        QStringLiteral("Every S seconds each user of organisation %1 gets a reminder, every second time also a mail "
                       "(0: never).").arg(config->tickOrganisation),
        QStringLiteral("S"), QString::number(config->countsTickSecs));
    parser.addOptions({portOpt, dbOpt, dataOpt, xmppHostOpt, xmppPortOpt, versionOpt, lifetimeOpt,
                       domainOpt, conferenceOpt, pageSizeOpt, uploadOpt, logoutDelayOpt, countsTickOpt});
    parser.process(arguments);   // exits for --help and unknown options

    // Positional arguments are refused rather than ignored, so a value given without its option
    // name is reported.
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        return false;
    }
    bool ok = false;
    // toInt sets ok to false for text such as "often" or an empty value; the range check then
    // keeps a valid TCP port, with 0 allowed only for the listening port.
    config->port = parser.value(portOpt).toInt(&ok);
    if (!ok || config->port < 0 || config->port > 65535) {
        *error = QStringLiteral("bad --port: ") + parser.value(portOpt);
        return false;
    }
    // Unlike the listening port, the IM port must be at least 1. It is stored back as normalised
    // digits, e.g. "05999" becomes "5999", and the tests expect that text in the login reply's
    // gimPort.
    const int xmppPort = parser.value(xmppPortOpt).toInt(&ok);
    if (!ok || xmppPort <= 0 || xmppPort > 65535) {
        *error = QStringLiteral("bad --xmpp-port: ") + parser.value(xmppPortOpt);
        return false;
    }
    config->xmppPort = QString::number(xmppPort);
    config->xmppHost = parser.value(xmppHostOpt);
    // A lifetime of zero or less is refused; only a positive number of seconds passes.
    config->sessionLifetimeSecs = parser.value(lifetimeOpt).toLongLong(&ok);
    if (!ok || config->sessionLifetimeSecs <= 0) {
        *error = QStringLiteral("bad --session-lifetime: ") + parser.value(lifetimeOpt);
        return false;
    }
    config->logoutDelayMs = parser.value(logoutDelayOpt).toInt(&ok);
    // The delay is kept between 0 and 60000 ms, so a logout answer is held back for at most one
    // minute.
    if (!ok || config->logoutDelayMs < 0 || config->logoutDelayMs > 60000) {
        *error = QStringLiteral("bad --logout-delay-ms: ") + parser.value(logoutDelayOpt);
        return false;
    }
    // 0 switches the ticker off and 86400 is the longest period; the tests expect -1, "often" and
    // 86401 each to make the program exit with status 1.
    config->countsTickSecs = parser.value(countsTickOpt).toInt(&ok);
    if (!ok || config->countsTickSecs < 0 || config->countsTickSecs > 86400) {
        *error = QStringLiteral("bad --counts-tick: ") + parser.value(countsTickOpt);
        return false;
    }
    // Accepts 1 to 252 characters of letters, digits, dots and hyphens that start and end with a
    // letter or digit, e.g. "im.example.test" passes while "-im.test" and "im.test." fail; labels
    // between the dots are not checked. The expression is static, so it is compiled once.
    auto isDomain = [](const QString &d) {
        static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,250}[A-Za-z0-9])?$"));
        return re.match(d).hasMatch();
    };
    // Values are trimmed before the check, so blanks around the value pass while blanks inside
    // fail.
    config->xmppDomain = parser.value(domainOpt).trimmed();
    if (!isDomain(config->xmppDomain)) {
        *error = QStringLiteral("bad --xmpp-domain: ") + config->xmppDomain;
        return false;
    }
    config->conferenceDomain = parser.value(conferenceOpt).trimmed();
    if (!isDomain(config->conferenceDomain)) {
        *error = QStringLiteral("bad --conference-domain: ") + config->conferenceDomain;
        return false;
    }
    // History pages hold 1 to 500 records; the tests run with 5 so that a dozen messages span
    // several pages.
    config->historyPageSize = parser.value(pageSizeOpt).toInt(&ok);
    if (!ok || config->historyPageSize < 1 || config->historyPageSize > 500) {
        *error = QStringLiteral("bad --history-page-size: ") + parser.value(pageSizeOpt);
        return false;
    }
    // The limit is read in MiB as a 64-bit number and capped at 1048576 MiB before the
    // multiplication. The byte count is then at most 2^40, which fits in qint64.
    const qint64 uploadMb = parser.value(uploadOpt).toLongLong(&ok);
    if (!ok || uploadMb < 1 || uploadMb > 1024 * 1024) {
        *error = QStringLiteral("bad --max-upload-mb: ") + parser.value(uploadOpt);
        return false;
    }
    config->maxUploadBytes = uploadMb * 1024 * 1024;
    config->clientVersion = parser.value(versionOpt);
    // The version must be non-empty and free of slashes and backslashes; the tests see it reappear
    // inside the announced /download/ file name, where a separator would change the folder.
    if (config->clientVersion.isEmpty() || config->clientVersion.contains(QLatin1Char('/'))
        || config->clientVersion.contains(QLatin1Char('\\'))) {
        *error = QStringLiteral("bad --client-version: ") + config->clientVersion;
        return false;
    }

    // Both paths are made absolute against the current directory. Without --data-dir the data
    // folder sits beside the database and is named after its base name, e.g. /tmp/x/portal.db
    // gives /tmp/x/portal-data, the folder the tests read downloads and files from.
    const QFileInfo db(parser.value(dbOpt));
    config->dbPath = db.absoluteFilePath();
    config->dataDir = parser.isSet(dataOpt)
        ? QFileInfo(parser.value(dataOpt)).absoluteFilePath()
        : db.absolutePath() + QLatin1Char('/') + db.completeBaseName() + QStringLiteral("-data");
    return true;
}

// Seeded users whose head picture is missing get a drawn one.
bool ensureAvatars(PortalDb &db, const PortalConfig &config, QString *error)
{
    // The colour depends only on the user id, so a picture drawn again looks the same: id 6 gives
    // 6 % 4 = 2, the third entry.
    const QStringList palette = {QStringLiteral("#168ada"), QStringLiteral("#35b37e"),
                                 QStringLiteral("#8e6bd8"), QStringLiteral("#f0883e")};
    for (const UserRecord &user : db.users()) {
        const QString name = user.avatar;
        // Only plain file names ending in .png are drawn. Empty names, the values "0" and "1", and
        // names with a slash are left alone, so nothing is written outside the avatar folder.
        if (name.isEmpty() || name == QLatin1String("0") || name == QLatin1String("1")
            || !name.endsWith(QLatin1String(".png")) || name.contains(QLatin1Char('/'))) {
            continue;
        }
        const QString path = config.avatarDir() + QLatin1Char('/') + name;
        // An existing file is never overwritten, so a replaced head picture survives restarts.
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        const QByteArray png = demoAvatarPng(QColor(palette.at(int(user.id % palette.size()))));
        if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
            *error = QStringLiteral("cannot write ") + path;
            return false;
        }
    }
    return true;
}

// The group picture of the rooms and the files behind the demo history are
// written when missing; the seeded file rows then get their real size.
bool ensureSeedFiles(PortalDb &db, const PortalConfig &config, QString *error)
{
    // groupDir() receives one fixed picture, group.png, drawn only when absent.
    const QString group = config.groupDir() + QStringLiteral("/group.png");
    if (!QFileInfo::exists(group)) {
        QFile file(group);
        const QByteArray png = demoGroupPng();
        if (png.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) {
            *error = QStringLiteral("cannot write ") + group;
            return false;
        }
    }
    for (const QString &id : SeedFiles::ids()) {
        // When the database has no row for this seed id, db.file(id) yields nothing and no file is
        // written either.
        const auto stored = db.file(id);
        if (!stored)
            continue;   // not part of this database's history
        const QString path = config.fileDir() + QLatin1Char('/') + id;
        // Bytes are written only when the file is missing, so an existing file is kept, and the
        // row is brought in line with that file below.
        if (!QFileInfo::exists(path)) {
            QFile file(path);
            const QByteArray bytes = SeedFiles::bytes(id);
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                *error = QStringLiteral("cannot write ") + path;
                return false;
            }
        }
        // Size and dimensions are read from the file on disk, not from the generated bytes, which
        // covers both a newly written file and one that was already there.
        const qint64 size = QFileInfo(path).size();
        QSize dims;
        // Dimensions are read only for rows marked as picture or with a .png name; QImageReader
        // gives an invalid size for unreadable data, and dims then stays invalid.
        if (stored->picture || stored->name.endsWith(QLatin1String(".png")))
            dims = QImageReader(path).size();
        // The row is rewritten only when something differs. The size always counts, the dimensions
        // only when they could be read. With valid dimensions the row is marked as a picture;
        // otherwise width and height go in as 0. The seeded-history test checks that the recorded
        // width and height match the decoded picture.
        if (size != stored->size || (dims.isValid() && (dims.width() != stored->width || dims.height() != stored->height))) {
            if (!db.updateFile(id, size, dims.isValid(), dims.isValid() ? dims.width() : 0,
                               dims.isValid() ? dims.height() : 0)) {
                *error = QStringLiteral("cannot update the file record ") + id;
                return false;
            }
        }
    }
    return true;
}

} // namespace

// The steps run in a fixed order: options, data folders, database, pictures and seed files, bind,
// then the stop-signal thread and the ticker, and only then the blocking accept loop. Every
// failure before listening returns 1 through fail().
int main(int argc, char *argv[])
{
    // SIGINT and SIGTERM are taken by a waiting thread (below); block them
    // before any other thread exists so that every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a connection the peer has closed fails with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demo-portal"));

    PortalConfig config;
    QString error;
    if (!parseOptions(QCoreApplication::arguments(), &config, &error))
        return fail(error);

    // All four folders are created, parents included, before the database opens, because the
    // seeding steps below write into them; mkpath also succeeds for folders that already exist.
    for (const QString &dir : {config.avatarDir(), config.groupDir(), config.downloadDir(), config.fileDir()}) {
        if (!QDir().mkpath(dir))
            return fail(QStringLiteral("cannot create data folder ") + dir);
    }

    PortalDb db;
    // The configured domains go along to open; the tests expect seeded user and room addresses to
    // end in the --xmpp-domain and --conference-domain values.
    if (!db.open(config.dbPath, SeedDomains{config.xmppDomain, config.conferenceDomain}, &error))
        return fail(QStringLiteral("cannot open database %1: %2").arg(config.dbPath, error));
    // The notice goes to stderr only for a new database; the restart test checks that a second
    // start on the same file prints no "seeded".
    if (db.wasSeeded())
        std::fprintf(stderr, "demo-portal: new database %s seeded with demo data\n",
                     config.dbPath.toUtf8().constData());
    // Avatars run first, and ensureSeedFiles is skipped when they fail; either error message ends
    // the program.
    if (!ensureAvatars(db, config, &error) || !ensureSeedFiles(db, config, &error))
        return fail(error);

    PortalServer server(config, db);
    // bind() returns the port actually bound, so with --port 0 this is the free port the system
    // chose; 0 or less means the socket could not be bound.
    const int port = server.bind();
    if (port <= 0)
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(config.port));

    std::atomic<bool> serving{true};
    // stopSignals is copied into the thread. server and serving are shared by reference, and
    // serving is atomic because both threads use it.
    std::thread signalWaiter([&server, &serving, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        // A stop before the accept loop has started would be lost: repeat it
        // until the loop has ended.
        while (serving.load()) {
            // stop() is called every 20 ms until listen() has returned and serving turns false, so
            // a stop that arrives before the loop runs is not lost.
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // The ticker gets its organisation and period from the options and is stopped again once
    // listen() returns.
    CountsTicker ticker(db, config.tickOrganisation, config.countsTickSecs);
    ticker.start();

    // This exact line is the handshake with the tests, which take the port out of it. The flush
    // matters because stdout to a pipe is fully buffered and the line would otherwise stay in the
    // buffer.
    std::printf("demo-portal listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);

    // listen() blocks until the server stops; its result decides the exit status, and the tests
    // expect 0 after SIGTERM.
    const bool served = server.listen();
    // Cleared first, so the waiter's repeat loop ends as soon as it returns from sigwait.
    serving = false;
    ticker.stop();

    // Wake the waiter when the server ended on its own; a signal that already
    // arrived has been consumed and this one is simply left pending.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    // join() waits until the waiter has left its loop, so no other thread uses server once main
    // goes on to destroy it.
    signalWaiter.join();
    std::fprintf(stderr, "demo-portal: stopped\n");
    return served ? 0 : 1;
}
