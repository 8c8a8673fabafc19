#pragma once
// Which server certificates this client trusts. A certificate passes when its
// chain and name check out against the CAs (the system's and "IMLogin"/
// "caFile"), or when its SHA-256 fingerprint is pinned ("IMLogin"/
// "pinnedCert", or accepted by the user in this run). Otherwise the user is
// asked once; a refused fingerprint is not asked about again in this run.
#include "session/XmppTls.h"

#include <QSet>
#include <QString>

class CertificateTrust
{
public:
    enum class Decision { TrustedByCa, Pinned, Refused, AskUser };

    // "ab:cd", "ABCD", "AB CD" -> "AB:CD"; empty when the text is no SHA-256
    // fingerprint.
    static QString normalise(const QString &fingerprint);

    // The pin of the settings; replaces the previous one.
    void setConfiguredPin(const QString &fingerprint);
    // The user's answer about a fingerprint.
    void answer(const QString &fingerprint, bool trust);

    Decision judge(const PeerCertificate &peer) const;
    // The user accepted this fingerprint in this run.
    bool acceptedByUser(const QString &fingerprint) const;

private:
    QString m_configuredPin;
    QSet<QString> m_accepted;
    QSet<QString> m_refused;
};
