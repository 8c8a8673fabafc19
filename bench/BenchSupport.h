#pragma once
// Pieces shared by the benchmarks that need servers: a Prosody of their own
// (scripts/prosody, TLS, a free port), the demo portal on a free port, a
// bounded wait that runs the event loop, and the median of a set of figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace Bench {

// The best time of rounds runs of f, in milliseconds.
template <typename F>
double bestMs(int rounds, F f)
{
    double best = 1e18;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Server
{
public:
    bool start()
    {
        if (!m_port) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        return script({QStringLiteral("start"), QStringLiteral("--state"), m_dir.path(), QStringLiteral("--port"),
                       QString::number(m_port)});
    }
    bool stop()
    {
        QFile f(m_dir.path() + QStringLiteral("/prosody.pid"));
        const qint64 pid = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
        if (pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0) {
            // Gone once its command line is empty (reaping may come later).
            for (int i = 0; i < 1500 && alive(pid); ++i)
                QThread::msleep(10);
        }
        return script({QStringLiteral("stop"), QStringLiteral("--state"), m_dir.path()});
    }
    quint16 port() const { return m_port; }
    QString caFile() const { return m_dir.path() + QStringLiteral("/ca.pem"); }

private:
    static bool alive(qint64 pid)
    {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return f.open(QIODevice::ReadOnly) && !f.readAll().isEmpty();
    }
    bool script(const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(QUAVEL_SOURCE_DIR "/scripts/prosody"), args);
        const bool ok = p.waitForFinished(30000) && p.exitCode() == 0;
        if (!ok)
            std::fprintf(stderr, "%s", p.readAll().constData());
        return ok;
    }
    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// The demo portal (program) on a free port of loopback, with its database
// and data folder in dir and its requests logged to dir/portal.log; stopped
// when this object goes.
class Portal
{
public:
    ~Portal() { stop(); }
    bool start(const QString &program, const QString &dir, const QStringList &extraArgs = {})
    {
        m_process.setStandardErrorFile(dir + QStringLiteral("/portal.log"));
        m_process.start(program, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                             dir + QStringLiteral("/portal.db"), QStringLiteral("--data-dir"),
                                             dir + QStringLiteral("/portal-data")}
                                     + extraArgs);
        static const QRegularExpression listening(QStringLiteral("listening on ([0-9.]+):(\\d+)"));
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && m_process.waitForReadyRead(1000)) {
            seen += m_process.readAllStandardOutput();
            const auto m = listening.match(QString::fromUtf8(seen));
            if (m.hasMatch()) {
                base = QStringLiteral("http://%1:%2").arg(m.captured(1), m.captured(2));
                return true;
            }
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString base;

private:
    QProcess m_process;
};

// Runs the event loop until check() holds or the time is up.
template<typename Check>
inline bool waitUntil(Check check, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!check() && t.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return check();
}

} // namespace Bench
