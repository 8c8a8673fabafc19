#pragma once
// Pieces shared by the benchmarks that need an XMPP server: a Prosody of
// their own (scripts/prosody, TLS, a free port), a bounded wait that runs the
// event loop, and the median of a set of figures.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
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
