#pragma once
#include <QString>
#include <QTranslator>

// Context object translator: the interface catalogue. Both "zh" and "en" load
// the Chinese catalogue, which is the one the client ships texts for.
class Translator : public QTranslator
{
    Q_OBJECT
public:
    explicit Translator(QObject *parent = nullptr);
    static Translator *instance();

    QString language() const { return m_language; }

public slots:
    void load(const QString &filename);

signals:
    void languageChanged(QString filename);

private:
    QString m_language;
};
