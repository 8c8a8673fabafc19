#pragma once
// gloox's transport, driven by the owner thread's event loop: a QTcpSocket
// (whose socket notifier wakes the thread when bytes arrive) to a given host
// and port. The connect is asynchronous, so nothing ever blocks on the
// network; gloox learns about the connection through its data handler
// exactly as with its own TCP client.
#include <QObject>
#include <QTimer>
#include <gloox/connectionbase.h>

class QTcpSocket;

class XmppConnection : public QObject, public gloox::ConnectionBase
{
    Q_OBJECT
public:
    XmppConnection(gloox::ConnectionDataHandler *handler, const QString &host, quint16 port,
                   QObject *parent = nullptr);
    ~XmppConnection() override;

    // Give up a connect that has not succeeded after this long (0: never).
    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }

    // Ends the connection at once and reports it to gloox as failed with the
    // given reason (used for time-outs decided above the transport).
    void abortWithError(gloox::ConnectionError error);

    // gloox::ConnectionBase
    gloox::ConnectionError connect() override;
    gloox::ConnectionError recv(int timeout = -1) override;
    bool send(const std::string &data) override;
    gloox::ConnectionError receive() override;
    void disconnect() override;
    void cleanup() override;
    void getStatistics(long int &totalIn, long int &totalOut) override;
    gloox::ConnectionBase *newInstance() const override;
    int localPort() const override;
    const std::string localInterface() const override;

private:
    void onConnected();
    void onReadyRead();
    void onSocketError();
    void onConnectTimeout();
    void report(gloox::ConnectionError error);
    // report(), or, while gloox is inside send(), once it has returned: the
    // socket can fail during the write, and a disconnect inside gloox's call
    // (which may come from a handler gloox is walking) would take handlers
    // away under its feet.
    void reportFromSocket(gloox::ConnectionError error);
    void releaseSocket(bool graceful);

    QTcpSocket *m_socket = nullptr;
    QTimer m_connectTimer;
    QString m_host;
    quint16 m_port = 0;
    int m_connectTimeoutMs = 0;
    long int m_totalIn = 0;
    long int m_totalOut = 0;
    bool m_sending = false;
};
