// The interface's pictures: every picture the sources name is in the
// program's resources, and every drawing there renders.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTest>

class TestPictures : public QObject
{
    Q_OBJECT

private slots:
    // A picture named in QML, a script or C++ (tray menu, default avatars)
    // that the resources lack shows as nothing at all.
    void namedPicturesExist()
    {
        const QRegularExpression named(
            QStringLiteral("(?:qrc)?:/resource/images/[^\"'\\n]+?\\.(?:svg|png|gif|jpg|ico)"));
        int found = 0;
        QStringList missing;
        for (const QString &folder : {QStringLiteral("qml"), QStringLiteral("app"), QStringLiteral("chat")}) {
            QDirIterator it(QStringLiteral(QUAVEL_SOURCE_DIR "/") + folder,
                            {QStringLiteral("*.qml"), QStringLiteral("*.js"), QStringLiteral("*.cpp")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                QVERIFY(file.open(QIODevice::ReadOnly));
                const QString text = QString::fromUtf8(file.readAll());
                auto matches = named.globalMatch(text);
                while (matches.hasNext()) {
                    QString path = matches.next().captured(0);
                    if (path.startsWith(QLatin1String("qrc")))
                        path.remove(0, 3);
                    ++found;
                    if (!QFile::exists(path))
                        missing << file.fileName().section(QLatin1Char('/'), -2) + QStringLiteral(": ") + path;
                }
            }
        }
        QVERIFY(found > 20);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    // Every drawing parses and has the size it is drawn for.
    void drawingsRender()
    {
        QDirIterator it(QStringLiteral(":/resource/images"), {QStringLiteral("*.svg")}, QDir::Files,
                        QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QSvgRenderer renderer(path);
            QVERIFY2(renderer.isValid(), qPrintable(path));
            QVERIFY2(!renderer.defaultSize().isEmpty(), qPrintable(path));
            ++count;
        }
        QVERIFY(count > 40);
    }
};

QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
