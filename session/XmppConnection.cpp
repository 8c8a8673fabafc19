#include "session/XmppConnection.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>

XmppConnection::XmppConnection(gloox::ConnectionDataHandler *handler, const QString &host, quint16 port,
                               QObject *parent)
    : QObject(parent), gloox::ConnectionBase(handler), m_host(host), m_port(port)
{
    m_server = host.toStdString();
    ConnectionBase::m_port = port;
    m_connectTimer.setSingleShot(true);
    QObject::connect(&m_connectTimer, &QTimer::timeout, this, &XmppConnection::onConnectTimeout);
}

XmppConnection::~XmppConnection()
{
    m_state = gloox::StateDisconnected;
    releaseSocket(false);
}

gloox::ConnectionError XmppConnection::connect()
{
    if (m_state != gloox::StateDisconnected)
        return gloox::ConnNoError;
    if (m_host.isEmpty() || m_port == 0)
        return gloox::ConnNotConnected;

    releaseSocket(false);
    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy); // straight to the XMPP server
    QObject::connect(m_socket, &QTcpSocket::connected, this, &XmppConnection::onConnected);
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &XmppConnection::onReadyRead);
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, &XmppConnection::onSocketError);
    QObject::connect(m_socket, &QTcpSocket::disconnected, this,
                     [this] { reportFromSocket(gloox::ConnStreamClosed); });
    m_totalIn = m_totalOut = 0;
    m_state = gloox::StateConnecting;
    if (m_connectTimeoutMs > 0)
        m_connectTimer.start(m_connectTimeoutMs);
    m_socket->connectToHost(m_host, m_port);
    return gloox::ConnNoError;
}

void XmppConnection::onConnected()
{
    m_connectTimer.stop();
    m_state = gloox::StateConnected;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_handler->handleConnect(this);
}

void XmppConnection::onReadyRead()
{
    // gloox may end the connection while it handles the data: the socket is
    // then released (never deleted under our feet) and the loop stops.
    while (m_socket && m_state == gloox::StateConnected && m_socket->bytesAvailable() > 0) {
        const QByteArray data = m_socket->readAll();
        m_totalIn += data.size();
        m_handler->handleReceivedData(this, std::string(data.constData(), size_t(data.size())));
    }
}

void XmppConnection::onSocketError()
{
    if (!m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (m_state == gloox::StateConnecting) {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            report(gloox::ConnConnectionRefused);
            return;
        case QAbstractSocket::HostNotFoundError:
            report(gloox::ConnDnsError);
            return;
        default:
            report(gloox::ConnIoError);
            return;
        }
    }
    reportFromSocket(error == QAbstractSocket::RemoteHostClosedError ? gloox::ConnStreamClosed : gloox::ConnIoError);
}

void XmppConnection::reportFromSocket(gloox::ConnectionError error)
{
    if (!m_sending) {
        report(error);
        return;
    }
    QMetaObject::invokeMethod(this, [this, error] { report(error); }, Qt::QueuedConnection);
}

void XmppConnection::onConnectTimeout()
{
    if (m_state == gloox::StateConnecting)
        report(gloox::ConnIoError);
}

void XmppConnection::abortWithError(gloox::ConnectionError error)
{
    report(error);
}

void XmppConnection::report(gloox::ConnectionError error)
{
    if (m_state == gloox::StateDisconnected)
        return;
    m_connectTimer.stop();
    m_state = gloox::StateDisconnected;
    releaseSocket(false);
    if (m_handler)
        m_handler->handleDisconnect(this, error);
}

void XmppConnection::releaseSocket(bool graceful)
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        // Let the last bytes (the stream's end) leave, then close; a peer
        // that does not close within two seconds is cut off.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}

bool XmppConnection::send(const std::string &data)
{
    if (!m_socket || m_state != gloox::StateConnected)
        return false;
    m_sending = true;
    const qint64 written = m_socket->write(data.data(), qint64(data.size()));
    if (written == qint64(data.size())) {
        m_totalOut += written;
        // Hand the bytes to the system now rather than on the next loop pass.
        m_socket->flush();
    }
    m_sending = false;
    return written == qint64(data.size());
}

gloox::ConnectionError XmppConnection::recv(int timeout)
{
    if (!m_socket || m_state == gloox::StateDisconnected)
        return gloox::ConnNotConnected;
    // gloox counts the time-out in microseconds.
    if (m_socket->bytesAvailable() == 0 && timeout != 0)
        m_socket->waitForReadyRead(timeout < 0 ? -1 : qMax(1, timeout / 1000));
    onReadyRead();
    return m_state == gloox::StateDisconnected ? gloox::ConnNotConnected : gloox::ConnNoError;
}

gloox::ConnectionError XmppConnection::receive()
{
    // A blocking receive loop is never used: the event loop drives this
    // connection.
    return gloox::ConnNotConnected;
}

void XmppConnection::disconnect()
{
    m_connectTimer.stop();
    m_state = gloox::StateDisconnected;
    releaseSocket(true);
}

void XmppConnection::cleanup()
{
    m_connectTimer.stop();
    m_state = gloox::StateDisconnected;
    releaseSocket(false);
}

void XmppConnection::getStatistics(long int &totalIn, long int &totalOut)
{
    totalIn = m_totalIn;
    totalOut = m_totalOut;
}

gloox::ConnectionBase *XmppConnection::newInstance() const
{
    auto *copy = new XmppConnection(m_handler, m_host, m_port);
    copy->setConnectTimeout(m_connectTimeoutMs);
    return copy;
}

int XmppConnection::localPort() const
{
    return m_socket ? int(m_socket->localPort()) : -1;
}

const std::string XmppConnection::localInterface() const
{
    return m_socket ? m_socket->localAddress().toString().toStdString() : std::string();
}
