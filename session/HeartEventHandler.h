#pragma once
// Counts keep-alive pings that have not been answered yet. Lives on the XMPP
// worker thread with the client whose pings it counts, and is destroyed only
// after that client (the client keeps a pointer to it for pending pings).
#include <QElapsedTimer>
#include <QObject>
#include <QQueue>
#include <gloox/eventhandler.h>

class HeartEventHandler : public QObject, public gloox::EventHandler
{
    Q_OBJECT
public:
    explicit HeartEventHandler(QObject *parent = nullptr);

    // A ping was sent.
    void update();
    unsigned int count() const { return m_unanswered; }
    // Forgets the pings in flight: their answers neither count nor time.
    void reset();

    // gloox::EventHandler: an answer ("PingPong") takes one off the count;
    // a sent ping ("PingPing") and an error answer ("PingError") do not.
    void handleEvent(const gloox::Event &event) override;

signals:
    // An answer arrived, this long after the oldest ping in flight was sent
    // (the server answers in order).
    void answered(qint64 roundTripUs);

private:
    unsigned int m_unanswered = 0;
    QQueue<QElapsedTimer> m_inFlight;
};
