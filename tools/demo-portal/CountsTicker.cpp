/*
 * Drives PortalDb::tickCounts from a worker thread, once per interval, until stop(). The round
 * number's parity is passed as the flag, so it is true on even rounds. A mutex and a condition
 * variable let stop() cut the wait short. The lock is released while the database work runs.
 */
#include "CountsTicker.h"

#include "PortalDb.h"

#include <chrono>
#include <cstdio>

CountsTicker::CountsTicker(PortalDb &db, const QString &orgOid, int intervalSecs)
    : m_db(db), m_orgOid(orgOid), m_intervalSecs(intervalSecs)
{
}

CountsTicker::~CountsTicker() { stop(); }

void CountsTicker::start()
{
    // A zero or negative interval never starts the thread. A second start while the thread is
    // running does nothing.
    if (m_intervalSecs > 0 && !m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void CountsTicker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CountsTicker::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (long round = 1;; ++round) {
        // wait_for returns true as soon as m_stopping is set, even in the middle of an interval.
        if (m_wake.wait_for(lock, std::chrono::seconds(m_intervalSecs), [this] { return m_stopping; }))
            return;
        // The lock is dropped around tickCounts, so stop() can set the flag without waiting on the
        // database.
        lock.unlock();
        if (!m_db.tickCounts(m_orgOid, round % 2 == 0))
            std::fprintf(stderr, "demo-portal: counts tick failed\n");
        lock.lock();
    }
}
