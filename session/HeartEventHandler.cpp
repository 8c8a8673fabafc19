#include "session/HeartEventHandler.h"

#include <gloox/event.h>

HeartEventHandler::HeartEventHandler(QObject *parent) : QObject(parent) {}

void HeartEventHandler::update()
{
    ++m_unanswered;
}

void HeartEventHandler::handleEvent(const gloox::Event &event)
{
    switch (event.eventType()) {
    case gloox::Event::PingPing:
        break;
    case gloox::Event::PingPong:
        if (m_unanswered > 0)
            --m_unanswered;
        break;
    case gloox::Event::PingError:
        break;
    }
}
