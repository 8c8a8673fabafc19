// qupdate: fetches a new client package and hands it to the user.
//
//   qupdate [--no-open] [--dest DIR] [--quiet] [--stall-timeout S] ADDRESS
//
// ADDRESS must be http or https. The package is saved under its own name
// (made safe) in <documents>/quavel_zuv/Cache/update (or DIR); the path is
// printed on standard output. Then the desktop is asked to open it: a .deb
// goes to the system's package installer, anything else shows its folder.
// Nothing downloaded is ever run by this program.
//
// Exit codes: 0 saved, 1 the download failed, 2 bad arguments or address,
// 3 cancelled by the user.
#include "UpdateDownload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QUrl>
#include <cstdio>

namespace {

enum ExitCode { Saved = 0, DownloadFailed = 1, BadArguments = 2, Cancelled = 3 };

bool g_quiet = false;

// Always on standard error; also in a window unless --quiet.
void tell(const QString &text, bool error = true)
{
    std::fprintf(stderr, "qupdate: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (g_quiet)
        return;
    if (error)
        QMessageBox::warning(nullptr, QObject::tr("升级"), text);
    else
        QMessageBox::information(nullptr, QObject::tr("升级"), text);
}

QString sizeText(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qupdate"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fetches a new client package and hands it to the user."));
    parser.addHelpOption();
    const QCommandLineOption noOpen(QStringLiteral("no-open"), QStringLiteral("Open nothing when done."));
    const QCommandLineOption dest(QStringLiteral("dest"), QStringLiteral("Folder of the download."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("No windows: progress and messages on standard error."));
    const QCommandLineOption stall(QStringLiteral("stall-timeout"),
                                   QStringLiteral("Seconds without data after which the download is abandoned."),
                                   QStringLiteral("S"), QString::number(UpdateDownload::kDefaultStallMs / 1000));
    parser.addOptions({noOpen, dest, quiet, stall});
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("http(s) address of the package."));
    const bool parsed = parser.parse(QApplication::arguments());
    g_quiet = parser.isSet(quiet);
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(Saved);
    if (!parsed) {
        tell(parser.errorText());
        return BadArguments;
    }
    if (parser.positionalArguments().size() != 1) {
        tell(QObject::tr("用法: qupdate [--no-open] [--dest DIR] [--quiet] 下载地址"));
        return BadArguments;
    }
    bool stallOk = false;
    const double stallSeconds = parser.value(stall).toDouble(&stallOk);
    if (!stallOk || stallSeconds <= 0 || stallSeconds > 3600) {
        tell(QObject::tr("--stall-timeout 应为 1 到 3600 秒: %1").arg(parser.value(stall)));
        return BadArguments;
    }

    const QString addressText = parser.positionalArguments().constFirst();
    // As the client builds it (portal + path): blanks and the like are encoded.
    const QUrl address(addressText, QUrl::TolerantMode);
    if (!UpdateDownload::acceptsAddress(address)) {
        tell(QObject::tr("升级包只能从 http 或 https 地址下载: %1").arg(addressText));
        return BadArguments;
    }

    const QString folder = parser.isSet(dest) ? QFileInfo(parser.value(dest)).absoluteFilePath()
                                              : UpdateDownload::defaultFolder();
    UpdateDownload download(address, folder);
    download.setStallTimeout(int(stallSeconds * 1000));
    const QString name = QFileInfo(download.targetPath()).fileName();

    QProgressDialog *window = nullptr;
    if (!g_quiet) {
        window = new QProgressDialog(QObject::tr("正在下载 %1").arg(name), QObject::tr("取消"), 0, 0);
        window->setWindowTitle(QObject::tr("升级"));
        window->setMinimumDuration(0);
        window->setAutoClose(false);
        window->setAutoReset(false);
        window->setMinimumWidth(380);
        QObject::connect(window, &QProgressDialog::canceled, &download, &UpdateDownload::cancel);
        window->show();
    }
    QObject::connect(&download, &UpdateDownload::progress, [&](qint64 received, qint64 total) {
        if (!window)
            return;
        // In KiB: the bar counts in int.
        window->setMaximum(total > 0 ? int(total / 1024) + 1 : 0);
        window->setValue(total > 0 ? int(received / 1024) : 0);
        window->setLabelText(total > 0 ? QObject::tr("正在下载 %1\n%2 / %3").arg(name, sizeText(received), sizeText(total))
                                       : QObject::tr("正在下载 %1\n%2").arg(name, sizeText(received)));
    });

    int code = DownloadFailed;
    QObject::connect(&download, &UpdateDownload::finished, [&](UpdateDownload::Result result) {
        if (window)
            window->hide();
        switch (result) {
        case UpdateDownload::Result::Done:
            code = Saved;
            break;
        case UpdateDownload::Result::Cancelled:
            code = Cancelled;
            std::fprintf(stderr, "qupdate: cancelled\n");
            break;
        case UpdateDownload::Result::Failed:
            code = DownloadFailed;
            tell(QObject::tr("升级包下载失败: %1").arg(download.errorText()));
            break;
        }
        QApplication::exit(code);
    });
    download.start();
    QApplication::exec();
    delete window;
    if (code != Saved)
        return code;

    const QString path = download.targetPath();
    std::printf("%s\n", QFile::encodeName(QDir::toNativeSeparators(path)).constData());
    std::fflush(stdout);
    if (parser.isSet(noOpen))
        return Saved;
    // The desktop decides what a package opens with; a .deb goes to the
    // package installer, anything else is shown in its folder.
    const QFileInfo saved(path);
    const bool package = saved.suffix().compare(QLatin1String("deb"), Qt::CaseInsensitive) == 0;
    const QUrl target = QUrl::fromLocalFile(package ? saved.absoluteFilePath() : saved.absolutePath());
    if (!QDesktopServices::openUrl(target))
        tell(QObject::tr("升级包已下载到 %1，请手动安装。").arg(QDir::toNativeSeparators(path)), false);
    return Saved;
}
