#pragma once
// Counts keep-alive pings that have not been answered yet. Lives on the XMPP
// worker thread with the client whose pings it counts, and is destroyed only
// after that client (the client keeps a pointer to it for pending pings).
#include <QObject>
#include <gloox/eventhandler.h>

class HeartEventHandler : public QObject, public gloox::EventHandler
{
    Q_OBJECT
public:
    explicit HeartEventHandler(QObject *parent = nullptr);

    // A ping was sent.
    void update();
    unsigned int count() const { return m_unanswered; }
    void reset() { m_unanswered = 0; }

    // gloox::EventHandler: an answer ("PingPong") takes one off the count;
    // a sent ping ("PingPing") and an error answer ("PingError") do not.
    void handleEvent(const gloox::Event &event) override;

private:
    unsigned int m_unanswered = 0;
};
