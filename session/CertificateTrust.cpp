#include "session/CertificateTrust.h"

#include <QRegularExpression>

QString CertificateTrust::normalise(const QString &fingerprint)
{
    QString hex = fingerprint.toUpper();
    hex.remove(QRegularExpression(QStringLiteral("[:\\s-]")));
    static const QRegularExpression sha256(QStringLiteral("^[0-9A-F]{64}$"));
    if (!sha256.match(hex).hasMatch())
        return QString();
    QString out;
    out.reserve(95);
    for (int i = 0; i < hex.size(); i += 2) {
        if (i)
            out += QLatin1Char(':');
        out += hex.midRef(i, 2);
    }
    return out;
}

void CertificateTrust::setConfiguredPin(const QString &fingerprint)
{
    m_configuredPin = normalise(fingerprint);
}

void CertificateTrust::answer(const QString &fingerprint, bool trust)
{
    const QString fp = normalise(fingerprint);
    if (fp.isEmpty())
        return;
    if (trust) {
        m_accepted.insert(fp);
        m_refused.remove(fp);
    } else {
        m_refused.insert(fp);
        m_accepted.remove(fp);
    }
}

CertificateTrust::Decision CertificateTrust::judge(const PeerCertificate &peer) const
{
    if (peer.caVerified)
        return Decision::TrustedByCa;
    const QString fp = normalise(peer.fingerprint);
    if (fp.isEmpty())
        return Decision::Refused;
    if (fp == m_configuredPin || m_accepted.contains(fp))
        return Decision::Pinned;
    if (m_refused.contains(fp))
        return Decision::Refused;
    return Decision::AskUser;
}

bool CertificateTrust::acceptedByUser(const QString &fingerprint) const
{
    return m_accepted.contains(normalise(fingerprint));
}
