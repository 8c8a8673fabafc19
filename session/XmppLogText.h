#pragma once
// The session's diagnostic lines for the library's result codes, as the
// support staff know them from earlier versions of the client.
#include <QString>

namespace XmppLogText {

// One line per gloox::ConnectionError (0-18); empty for unknown codes.
QString disconnectLine(int connectionError);

// One line per gloox::StreamEvent (0-13); empty where there is none.
QString streamEventLine(int streamEvent);

// One line per gloox::RegistrationResult (0-10); empty where there is none.
QString registrationLine(int registrationResult);

// The stream error condition of a gloox::StreamError ("system-shutdown");
// empty for StreamErrorUndefined and unknown codes.
QString streamErrorCondition(int streamError);

// The text shown for a password or another secret in a log line.
inline QString masked()
{
    return QStringLiteral("******");
}

} // namespace XmppLogText
