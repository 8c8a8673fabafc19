#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

class PortalDb;

// Makes the counts of the demo change over time: every interval one round
// of PortalDb::tickCounts for the users of an organisation, with a mail
// every second round. Runs on a thread of its own until stop().
class CountsTicker
{
public:
    CountsTicker(PortalDb &db, const QString &orgOid, int intervalSecs);
    ~CountsTicker();
    CountsTicker(const CountsTicker &) = delete;
    CountsTicker &operator=(const CountsTicker &) = delete;

    void start();
    // Ends the thread; a round in progress is finished first.
    void stop();

private:
    void run();

    PortalDb &m_db;
    const QString m_orgOid;
    const int m_intervalSecs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
