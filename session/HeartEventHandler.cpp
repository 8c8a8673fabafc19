#include "session/HeartEventHandler.h"

#include <gloox/event.h>

HeartEventHandler::HeartEventHandler(QObject *parent) : QObject(parent) {}

void HeartEventHandler::update()
{
    ++m_unanswered;
    QElapsedTimer sent;
    sent.start();
    m_inFlight.enqueue(sent);
}

void HeartEventHandler::reset()
{
    m_unanswered = 0;
    m_inFlight.clear();
}

void HeartEventHandler::handleEvent(const gloox::Event &event)
{
    switch (event.eventType()) {
    case gloox::Event::PingPing:
        break;
    case gloox::Event::PingPong:
        if (m_unanswered > 0)
            --m_unanswered;
        if (!m_inFlight.isEmpty())
            emit answered(m_inFlight.dequeue().nsecsElapsed() / 1000);
        break;
    case gloox::Event::PingError:
        // Answered all the same, though not with a pong.
        if (!m_inFlight.isEmpty())
            m_inFlight.dequeue();
        break;
    }
}
