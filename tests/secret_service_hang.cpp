// A desktop secret service that never answers, for the tests of a keychain
// that hangs.
//
//   dbus-run-session -- secret_service_hang COMMAND [ARGUMENT...]
//
// Takes the name org.freedesktop.secrets on the session bus (a private one:
// run it under dbus-run-session), accepts every call made to the service's
// objects and never replies to any, runs COMMAND meanwhile, and ends with
// COMMAND's exit code. Callers wait until their own time-out.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QProcess>
#include <iostream>

namespace {

class Silence : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        // Kept and never answered: the reply is delayed for ever.
        message.setDelayedReply(true);
        m_unanswered << message;
        std::cerr << "secret_service_hang: not answering " << qPrintable(message.interface()) << '.'
                  << qPrintable(message.member()) << " on " << qPrintable(message.path()) << std::endl;
        return true;
    }

private:
    QList<QDBusMessage> m_unanswered;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::cerr << "usage: secret_service_hang COMMAND [ARGUMENT...]" << std::endl;
        return 2;
    }

    QDBusConnection bus = QDBusConnection::sessionBus();
    Silence silence;
    if (!bus.isConnected()
        || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silence,
                                      QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.secrets"))) {
        std::cerr << "secret_service_hang: cannot serve org.freedesktop.secrets: "
                  << qPrintable(bus.lastError().message()) << std::endl;
        return 3;
    }

    QProcess command;
    command.setProcessChannelMode(QProcess::ForwardedChannels);
    command.setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(&command, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     [](int code, QProcess::ExitStatus status) {
                         QCoreApplication::exit(status == QProcess::NormalExit ? code : 1);
                     });
    QObject::connect(&command, &QProcess::errorOccurred, [&command](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::cerr << "secret_service_hang: " << qPrintable(command.errorString()) << std::endl;
            QCoreApplication::exit(127);
        }
    });
    command.start(args.at(1), args.mid(2));
    return app.exec();
}
