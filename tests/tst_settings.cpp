// The settings file: first-run defaults, INI escaping, migration of older
// files, the callback record and the remembered password in the keychain.
#include "app/Startup.h"
#include "platform/FileIo.h"
#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QtTest>

namespace {
QString readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void writeRaw(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_dir.reset(new QTemporaryDir); }

    void firstRunDefaults_data();
    void firstRunDefaults();
    void nonAsciiRoundTrip_data();
    void nonAsciiRoundTrip();
    void missingReadsEmpty();
    void instancesShareTheFile();
    void migration_data();
    void migration();
    void migrationCopyFailure();
    void callbackRecord();
    void removeSubstr_data();
    void removeSubstr();
    void passwordLivesInKeychain();
    void clearTextPasswordMovesToKeychain();
    void passwordWithoutKeychain();

private:
    QString docs() const { return m_dir->path(); }
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSettings::firstRunDefaults_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("oatestnet");
    QTest::addColumn<QString>("useroutnetlogin");
    QTest::addColumn<QString>("username");

    const QString demo = Startup::defaultPortalUrl();
    QTest::newRow("first start") << QByteArray() << demo << "0" << "";
    QTest::newRow("older version keeps the other keys")
        << QByteArray("[def]\nautologinMode=2018.04.12.1\n[login]\noatestnet=http://oa.example:8080\n"
                      "useroutnetlogin=1\nusername=\\x5f20\\x4f1f\n")
        << "http://oa.example:8080" << "1" << QStringLiteral("张伟");
    QTest::newRow("any non-empty demo address is left alone")
        << QByteArray("[login]\noatestnet=http://\nuseroutnetlogin=7\n") << "http://" << "7" << "";
    QTest::newRow("empty demo address is replaced")
        << QByteArray("[login]\noatestnet=\nuseroutnetlogin=1\n") << demo << "0" << "";
}

void TestSettings::firstRunDefaults()
{
    QFETCH(QByteArray, initial);
    QFETCH(QString, oatestnet);
    QFETCH(QString, useroutnetlogin);
    QFETCH(QString, username);

    FileIo io(docs());
    if (!initial.isEmpty())
        writeRaw(io.store().settingsFilePath(), initial);
    Startup::applyFirstRunDefaults(io);

    QVERIFY(QFileInfo::exists(docs() + "/quavel_zuv/setting.ini"));
    FileIo other(docs());
    QCOMPARE(other.readIniFile("login", "oatestnet"), oatestnet);
    QCOMPARE(other.readIniFile("login", "useroutnetlogin"), useroutnetlogin);
    QCOMPARE(other.readIniFile("def", "autologinMode"), QStringLiteral("2018.10.18.8"));
    QCOMPARE(other.readIniFile("login", "username"), username);
}

void TestSettings::nonAsciiRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("chinese") << QStringLiteral("演示科技有限公司");
    QTest::newRow("comma") << QStringLiteral("张伟,李娜");
    QTest::newRow("ini specials") << QStringLiteral("a=b; c \"quoted\" [x] #h \\ end");
    QTest::newRow("url") << QStringLiteral("https://oa.example.cn:8443");
    QTest::newRow("leading blanks") << QStringLiteral("  two blanks");
}

void TestSettings::nonAsciiRoundTrip()
{
    QFETCH(QString, value);
    FileIo io(docs());
    io.writeIniFile("login", "companyname", value);
    QCOMPARE(FileIo(docs()).readIniFile("login", "companyname"), value);

    // Stored escaped, as older clients wrote it: no raw UTF-8 in the file.
    const QByteArray raw = [&] {
        QFile f(io.store().settingsFilePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (char c : raw)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, raw.constData());
}

void TestSettings::missingReadsEmpty()
{
    FileIo io(docs());
    QCOMPARE(io.readIniFile("nosuchgroup", "key"), QString());
    QVERIFY(!QFileInfo::exists(io.store().settingsFilePath()));
    io.writeIniFile("login", "username", "lina");
    QCOMPARE(io.readIniFile("login", "nosuchkey"), QString());
    QCOMPARE(io.readIniFile("nosuchgroup", "username"), QString());
    QCOMPARE(io.readinifilepath(), QString());
    io.writeinifilepath("/home/u/下载");
    QCOMPARE(io.readIniFile("openfiledialog", "filepath"), QStringLiteral("/home/u/下载"));
}

void TestSettings::instancesShareTheFile()
{
    FileIo a(docs()), b(docs());
    a.writeIniFile("SendMsg", "keyboard", "Enter");
    QCOMPARE(b.readIniFile("SendMsg", "keyboard"), QStringLiteral("Enter"));
    b.writeIniFile("SendMsg", "keyboard", "Ctrl+Enter");
    QCOMPARE(a.readIniFile("SendMsg", "keyboard"), QStringLiteral("Ctrl+Enter"));
    // Another process editing the file is seen at once too.
    QSettings raw(a.store().settingsFilePath(), QSettings::IniFormat);
    raw.setValue("login/autologin", "2");
    raw.sync();
    QCOMPARE(a.readIniFile("login", "autologin"), QStringLiteral("2"));
}

void TestSettings::migration_data()
{
    QTest::addColumn<bool>("inProgramDir");
    QTest::addColumn<bool>("inDocuments");
    QTest::addColumn<bool>("alreadyThere");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("result");

    using M = SettingsStore::Migration;
    QTest::newRow("program folder wins") << true << true << false << "program" << int(M::Copied);
    QTest::newRow("documents only") << false << true << false << "documents" << int(M::Copied);
    QTest::newRow("program only") << true << false << false << "program" << int(M::Copied);
    QTest::newRow("none") << false << false << false << "" << int(M::NothingToCopy);
    QTest::newRow("per-user file present") << true << true << true << "current" << int(M::AlreadyPresent);
}

void TestSettings::migration()
{
    QFETCH(bool, inProgramDir);
    QFETCH(bool, inDocuments);
    QFETCH(bool, alreadyThere);
    QFETCH(QString, expected);
    QFETCH(int, result);

    QTemporaryDir programDir;
    if (inProgramDir)
        writeRaw(programDir.path() + "/setting.ini", "[login]\nusername=program\n");
    if (inDocuments)
        writeRaw(docs() + "/setting.ini", "[login]\nusername=documents\n");
    FileIo io(docs());
    if (alreadyThere)
        writeRaw(io.store().settingsFilePath(), "[login]\nusername=current\n");

    QCOMPARE(int(io.store().migrateLegacy(programDir.path())), result);
    QCOMPARE(io.readIniFile("login", "username"), expected);
    // The old files stay where they were.
    QCOMPARE(QFileInfo::exists(programDir.path() + "/setting.ini"), inProgramDir);
    QCOMPARE(QFileInfo::exists(docs() + "/setting.ini"), inDocuments);
}

void TestSettings::migrationCopyFailure()
{
    // The per-user folder cannot be made: a plain file stands in its place.
    writeRaw(docs() + "/setting.ini", "[login]\nusername=documents\n");
    writeRaw(docs() + "/quavel_zuv", "not a folder");
    QCOMPARE(SettingsStore(docs()).migrateLegacy(docs() + "/nowhere"), SettingsStore::Migration::CopyFailed);
}

void TestSettings::callbackRecord()
{
    FileIo io(docs());
    const QString uuid = "6f1c2a9e-1b7d-4c1e-9a51-0d9c3c7e2f11";
    QVERIFY(!io.readCallBackIniFile(uuid));
    QVERIFY(io.writeCallBackIniFile(uuid));
    QVERIFY(!io.readCallBackIniFile(uuid));
    QVERIFY(io.writeCallBackIniFile(uuid, "1"));
    QVERIFY(FileIo(docs()).readCallBackIniFile(uuid));
    QVERIFY(!io.readCallBackIniFile("other"));

    // Lives directly in the documents folder, in group FILECALLBACK.
    QSettings raw(docs() + "/log_filecallback.log", QSettings::IniFormat);
    QCOMPARE(raw.value("FILECALLBACK/" + uuid).toString(), QStringLiteral("1"));
}

void TestSettings::removeSubstr_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("trailing slashes") << "http://oa.example:8080//" << "http://oa.example:8080";
    QTest::newRow("mixed separators") << "oa.example\\/\\" << "oa.example";
    QTest::newRow("bare scheme kept") << "http://" << "http://";
    QTest::newRow("nothing to strip") << "https://oa" << "https://oa";
    QTest::newRow("only slashes") << "///" << "";
    QTest::newRow("empty") << "" << "";
}

void TestSettings::removeSubstr()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(FileIo(docs()).removeSubstr(in), out);
}

void TestSettings::passwordLivesInKeychain()
{
    if (!TestSupport::keychainAvailable()) {
        if (TestSupport::keychainRequired())
            QFAIL("no keychain answers, but this run requires one");
        QSKIP("no keychain on this desktop");
    }
    const QString secret = QStringLiteral("p&ss#w+rd=密码");
    FileIo io(docs());
    io.writeIniFile("login", "passwd", secret);
    QCOMPARE(FileIo(docs()).readIniFile("login", "passwd"), secret);
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("ss#w"));

    QSettings raw(io.store().settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(raw.value("login/passwd").toString(), QString());

    // A second profile has a password of its own.
    QTemporaryDir otherDocs;
    FileIo other(otherDocs.path());
    QCOMPARE(other.readIniFile("login", "passwd"), QString());
    other.writeIniFile("login", "passwd", "other");
    QCOMPARE(io.readIniFile("login", "passwd"), secret);

    // Writing the empty text forgets it.
    io.writeIniFile("login", "passwd", "");
    QCOMPARE(io.readIniFile("login", "passwd"), QString());
    other.writeIniFile("login", "passwd", "");
}

void TestSettings::clearTextPasswordMovesToKeychain()
{
    if (!TestSupport::keychainAvailable()) {
        if (TestSupport::keychainRequired())
            QFAIL("no keychain answers, but this run requires one");
        QSKIP("no keychain on this desktop");
    }
    FileIo io(docs());
    writeRaw(io.store().settingsFilePath(), "[login]\npasswd=old&secret\nremembPasswd=2\n");
    io.moveClearTextPassword();
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("old&secret"));
    QCOMPARE(io.readIniFile("login", "remembPasswd"), QStringLiteral("2"));
    QCOMPARE(io.readIniFile("login", "passwd"), QStringLiteral("old&secret"));
    io.writeIniFile("login", "passwd", "");
}

void TestSettings::passwordWithoutKeychain()
{
    // Run by ctest a second time with no session bus at all.
    if (qgetenv("QUAVEL_EXPECT_NO_KEYCHAIN") != "1")
        QSKIP("only in the run without a keychain");
    int notices = 0;
    FileIo::setKeychainNotice([&notices] { ++notices; });

    FileIo io(docs());
    QSignalSpy notRemembered(&io, &FileIo::sigPasswordNotRemembered);
    io.writeIniFile("login", "passwd", "secret1");
    io.writeIniFile("login", "passwd", "secret2");
    QCOMPARE(notRemembered.count(), 2);
    QCOMPARE(notices, 1); // the user is told once
    QCOMPARE(io.readIniFile("login", "passwd"), QString());
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("secret"));

    // A clear-text password of an older client is blanked even so.
    writeRaw(io.store().settingsFilePath(), "[login]\npasswd=legacy\n");
    io.moveClearTextPassword();
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("legacy"));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
