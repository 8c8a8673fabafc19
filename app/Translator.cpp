#include "app/Translator.h"

#include "platform/Log.h"

Translator::Translator(QObject *parent) : QTranslator(parent) {}

Translator *Translator::instance()
{
    static Translator *self = new Translator;
    return self;
}

void Translator::load(const QString &filename)
{
    m_language = filename;
    if (filename == QLatin1String("en") || filename == QLatin1String("zh")) {
        if (!QTranslator::load(QStringLiteral(":/zh_cn.qm")))
            qCWarning(lcApp) << "cannot load the catalogue :/zh_cn.qm";
    }
    emit languageChanged(filename);
}
