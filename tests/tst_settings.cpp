// The settings file: first-run defaults, INI escaping, migration of older
// files and the box that reports a failed one, the callback record and the
// remembered password in the keychain.
#include "app/PlatformNotices.h"
#include "app/Startup.h"
#include "platform/FileIo.h"
#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QSettings>
#include <QtTest>

namespace {
// Returns the whole file as Latin-1 text, or an empty string if it cannot be opened, so a missing
// file just passes the contains() checks that follow.
QString readRaw(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Creates the parent folder first, because settings paths point into a per-user subfolder that may
// not exist yet. Truncating makes the given bytes the entire file.
void writeRaw(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// What the keychain itself holds under key, bypassing the values FileIo knows.
SecretStore::Status keychainEntry(const QString &key, QString *secret = nullptr)
{
    // The read uses a fresh SecretStore instead of FileIo, so the result shows what the keychain
    // actually holds. awaitSecret supplies the context object and answer callback that read()
    // takes, and returns the status.
    const SecretStore store;
    return TestSupport::awaitSecret([&](QObject *c, SecretStore::Answer a) { store.read(key, c, a); }, secret);
}

QString keychainValue(const QString &key)
{
    QString secret;
    const SecretStore::Status s = keychainEntry(key, &secret);
    // A failed lookup becomes text of the form "<status N>". A QCOMPARE against the expected
    // secret then fails and prints the status, instead of an empty string that looks like an empty
    // password.
    return s == SecretStore::Status::Ok ? secret : QStringLiteral("<status %1>").arg(int(s));
}

// The answer requestPassword() gives: (password, answered).
QVariantList requested(FileIo &io)
{
    // The spy is attached before requestPassword(), so an answer emitted during the call is still
    // recorded. On timeout a one-element list comes back, which can never equal a (password,
    // answered) pair.
    QSignalSpy ready(&io, &FileIo::passwordReady);
    io.requestPassword();
    if (!ready.wait(SecretStore::answerWaitMs() + 10000))
        return {QStringLiteral("<no signal>")};
    return ready.takeFirst();
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    // init() runs before every test function and every data row, so each row starts in a new empty
    // folder. Resetting the pointer deletes the previous QTemporaryDir together with its contents.
    void init() { m_dir.reset(new QTemporaryDir); }

    void firstRunDefaults_data();
    void firstRunDefaults();
    void nonAsciiRoundTrip_data();
    void nonAsciiRoundTrip();
    void missingReadsEmpty();
    void instancesShareTheFile();
    void writesOverMalformedFile_data();
    void writesOverMalformedFile();
    void migration_data();
    void migration();
    void migrationCopyFailure();
    void migrationNotice_data();
    void migrationNotice();
    void callbackRecord();
    void removeSubstr_data();
    void removeSubstr();
    void passwordLivesInKeychain();
    void clearTextPasswordMovesToKeychain();
    void passwordWithoutKeychain();

private:
    // The root passed to every FileIo and SettingsStore as the documents folder. It is only valid
    // once init() has created m_dir.
    QString docs() const { return m_dir->path(); }
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestSettings::firstRunDefaults_data()
{
    // Each row gives the raw file content before startup (empty means no file at all) and the
    // values expected afterwards.
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QString>("oatestnet");
    QTest::addColumn<QString>("useroutnetlogin");
    QTest::addColumn<QString>("username");

    // An unset or empty oatestnet becomes this default, and useroutnetlogin is reset to "0" along
    // with it.
    const QString demo = Startup::defaultPortalUrl();
    QTest::newRow("first start") << QByteArray() << demo << "0" << "";
    // The username is stored in QSettings' \x escape form and is expected back decoded, so files
    // written by older clients still read correctly.
    QTest::newRow("older version keeps the other keys")
        << QByteArray("[def]\nautologinMode=2018.04.12.1\n[login]\noatestnet=http://oa.example:8080\n"
                      "useroutnetlogin=1\nusername=\\x5f20\\x4f1f\n")
        << "http://oa.example:8080" << "1" << QStringLiteral("张伟");
    // Only an empty address counts as unset. Even a bare scheme keeps its value, and the
    // neighbouring useroutnetlogin keeps 7.
    QTest::newRow("any non-empty demo address is left alone")
        << QByteArray("[login]\noatestnet=http://\nuseroutnetlogin=7\n") << "http://" << "7" << "";
    // Both keys are reset here, so resetting useroutnetlogin follows from replacing the address,
    // not from the file being new.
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

    // The checks use a separate FileIo on the same folder, so they read what reached the per-user
    // file on disk.
    QVERIFY(QFileInfo::exists(docs() + "/quavel_zuv/setting.ini"));
    FileIo other(docs());
    QCOMPARE(other.readIniFile("login", "oatestnet"), oatestnet);
    QCOMPARE(other.readIniFile("login", "useroutnetlogin"), useroutnetlogin);
    // autologinMode ends at the same value in every row, including the row that starts with an
    // older one.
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
    // The value is read back through a new FileIo, so the round trip passes through the file.
    QCOMPARE(FileIo(docs()).readIniFile("login", "companyname"), value);

    // Stored escaped, as older clients wrote it: no raw UTF-8 in the file.
    const QByteArray raw = [&] {
        // The file is read raw instead of through QSettings, so the check sees the escaped bytes
        // before any parser undoes them.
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
    // A read of an absent key does not create the file; only the first write below does.
    QVERIFY(!QFileInfo::exists(io.store().settingsFilePath()));
    io.writeIniFile("login", "username", "lina");
    QCOMPARE(io.readIniFile("login", "nosuchkey"), QString());
    QCOMPARE(io.readIniFile("nosuchgroup", "username"), QString());
    // readinifilepath() reads openfiledialog/filepath, as the write and read after it show, and is
    // empty before any write.
    QCOMPARE(io.readinifilepath(), QString());
    io.writeinifilepath("/home/u/下载");
    QCOMPARE(io.readIniFile("openfiledialog", "filepath"), QStringLiteral("/home/u/下载"));
}

void TestSettings::instancesShareTheFile()
{
    // Each of the two instances sees the other's writes with no explicit sync, so reads go to the
    // shared file.
    FileIo a(docs()), b(docs());
    a.writeIniFile("SendMsg", "keyboard", "Enter");
    QCOMPARE(b.readIniFile("SendMsg", "keyboard"), QStringLiteral("Enter"));
    b.writeIniFile("SendMsg", "keyboard", "Ctrl+Enter");
    QCOMPARE(a.readIniFile("SendMsg", "keyboard"), QStringLiteral("Ctrl+Enter"));
    // Another process editing the file is seen at once too.
    QSettings raw(a.store().settingsFilePath(), QSettings::IniFormat);
    raw.setValue("login/autologin", "2");
    // sync() flushes the outside QSettings to disk before a reads the key.
    raw.sync();
    QCOMPARE(a.readIniFile("login", "autologin"), QStringLiteral("2"));
}

// A file with lines the INI reader cannot parse (edited by hand, cut short)
// still takes new values, and the keys it could read keep theirs.
void TestSettings::writesOverMalformedFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("stray bracket") << QByteArray("]\n[login]\nusername=lina\n");
    QTest::newRow("unclosed group") << QByteArray("[login]\nusername=lina\n[SendMsg\n");
}

void TestSettings::writesOverMalformedFile()
{
    QFETCH(QByteArray, file);
    // This goes straight to SettingsStore, the layer under FileIo's readIniFile and writeIniFile.
    const SettingsStore store(docs());
    writeRaw(store.settingsFilePath(), file);
    // The bad line comes before the group in one row and after it in the other. In both rows the
    // username survives, and after a write both the new key and the old one are present.
    QCOMPARE(store.value("login", "username"), QStringLiteral("lina"));
    QVERIFY(store.setValue("login", "autologin", "2"));
    QCOMPARE(store.value("login", "autologin"), QStringLiteral("2"));
    QCOMPARE(store.value("login", "username"), QStringLiteral("lina"));
}

void TestSettings::migration_data()
{
    // The columns are: whether old setting.ini files exist in the program folder given to
    // migrateLegacy and in the documents root, whether the per-user file already exists, the
    // username expected afterwards and the Migration result.
    QTest::addColumn<bool>("inProgramDir");
    QTest::addColumn<bool>("inDocuments");
    QTest::addColumn<bool>("alreadyThere");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("result");

    using M = SettingsStore::Migration;
    // When both legacy files exist, the program folder's copy is the one taken.
    QTest::newRow("program folder wins") << true << true << false << "program" << int(M::Copied);
    QTest::newRow("documents only") << false << true << false << "documents" << int(M::Copied);
    QTest::newRow("program only") << true << false << false << "program" << int(M::Copied);
    QTest::newRow("none") << false << false << false << "" << int(M::NothingToCopy);
    // An existing per-user file is not overwritten; its own username stays even with both legacy
    // files present.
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

    // The result is compared as an int because the data column stores the enum as int.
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
    // The program folder given does not exist, so the documents copy is the only source. Both the
    // store call and FileIo's startup wrapper report CopyFailed.
    QCOMPARE(SettingsStore(docs()).migrateLegacy(docs() + "/nowhere"), SettingsStore::Migration::CopyFailed);
    QCOMPARE(FileIo(docs()).migrateSettingsAtStart(docs() + "/nowhere"), SettingsStore::Migration::CopyFailed);
}

void TestSettings::migrationNotice_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("told");
    using M = SettingsStore::Migration;
    QTest::newRow("copy failed") << int(M::CopyFailed) << true;
    QTest::newRow("copied") << int(M::Copied) << false;
    QTest::newRow("nothing to copy") << int(M::NothingToCopy) << false;
    QTest::newRow("already present") << int(M::AlreadyPresent) << false;
}

void TestSettings::migrationNotice()
{
    QFETCH(int, result);
    QFETCH(bool, told);
    PlatformNotices notices;
    QList<PlatformNotices::Notice> shown;
    // The presenter collects notices instead of showing them, so the test can count what would be
    // displayed.
    notices.setPresenter([&](PlatformNotices::Notice n) { shown << n; });
    // Only CopyFailed leads to a notice; the other three results stay silent.
    notices.settingsMigrated(SettingsStore::Migration(result));
    QCOMPARE(shown.size(), told ? 1 : 0);
    if (told) {
        QCOMPARE(shown.first(), PlatformNotices::Notice::SettingsNotRestored);
        // Title and text are compared exactly, so any change to the wording must be made here as
        // well.
        QCOMPARE(PlatformNotices::title(shown.first()), QStringLiteral("错误提示"));
        QCOMPARE(PlatformNotices::text(shown.first()), QStringLiteral("恢复原有配置失败，请重新设置网络环境"));
    }
}

void TestSettings::callbackRecord()
{
    FileIo io(docs());
    const QString uuid = "6f1c2a9e-1b7d-4c1e-9a51-0d9c3c7e2f11";
    QVERIFY(!io.readCallBackIniFile(uuid));
    // A write with the default value succeeds but still reads as false. Only after "1" is written
    // does the record read true, and then also from a fresh FileIo.
    QVERIFY(io.writeCallBackIniFile(uuid));
    QVERIFY(!io.readCallBackIniFile(uuid));
    QVERIFY(io.writeCallBackIniFile(uuid, "1"));
    QVERIFY(FileIo(docs()).readCallBackIniFile(uuid));
    // Records are kept per uuid, so an unknown key stays false.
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
    // Without a keychain the test is skipped, unless the run requires one; then the missing
    // keychain is a failure rather than a skip.
    if (!TestSupport::keychainAvailable()) {
        if (TestSupport::keychainRequired())
            QFAIL("no keychain answers, but this run requires one");
        QSKIP("no keychain on this desktop");
    }
    // The secret mixes INI and URL special characters with non-ASCII text, so any escaped or
    // truncated storage would show in the comparisons.
    const QString secret = QStringLiteral("p&ss#w+rd=密码");
    FileIo io(docs());
    io.writeIniFile("login", "passwd", secret);
    // Known at once to every FileIo of the process.
    QCOMPARE(FileIo(docs()).readIniFile("login", "passwd"), secret);
    // No fragment of the secret may appear in the settings file.
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("ss#w"));

    QSettings raw(io.store().settingsFilePath(), QSettings::IniFormat);
    QVERIFY(raw.contains("login/passwd"));
    // The key stays in the file with an empty value; the secret itself is kept only in the
    // keychain.
    QCOMPARE(raw.value("login/passwd").toString(), QString());
    // In the keychain, under the settings file's key.
    QCOMPARE(keychainValue(io.passwordKey()), secret);
    FileIo reader(docs());
    // A new FileIo gets (secret, true): the second element says the keychain answered.
    QCOMPARE(requested(reader), (QVariantList{secret, true}));

    // A second profile has a password of its own.
    QTemporaryDir otherDocs;
    FileIo other(otherDocs.path());
    // Each documents folder has its own settings file and therefore its own keychain key.
    QVERIFY(other.passwordKey() != io.passwordKey());
    QCOMPARE(other.readIniFile("login", "passwd"), QString());
    // With nothing stored, the answer is still true with an empty password. An absent entry is a
    // valid answer, distinct from having no keychain.
    QCOMPARE(requested(other), (QVariantList{QString(), true}));
    other.writeIniFile("login", "passwd", "other");
    // Setting other's password leaves io's unchanged, both through FileIo and in the keychain.
    QCOMPARE(io.readIniFile("login", "passwd"), secret);
    QCOMPARE(keychainValue(other.passwordKey()), QStringLiteral("other"));
    QCOMPARE(keychainValue(io.passwordKey()), secret);

    // Writing the empty text forgets it.
    io.writeIniFile("login", "passwd", "");
    // Writing the empty text deletes the keychain entry (NotFound) instead of storing an empty
    // secret.
    QCOMPARE(io.readIniFile("login", "passwd"), QString());
    QCOMPARE(keychainEntry(io.passwordKey()), SecretStore::Status::NotFound);
    QCOMPARE(requested(reader), (QVariantList{QString(), true}));
    other.writeIniFile("login", "passwd", "");
    // Both entries are removed, so the test leaves nothing behind in the real keychain.
    QCOMPARE(keychainEntry(other.passwordKey()), SecretStore::Status::NotFound);
}

void TestSettings::clearTextPasswordMovesToKeychain()
{
    if (!TestSupport::keychainAvailable()) {
        if (TestSupport::keychainRequired())
            QFAIL("no keychain answers, but this run requires one");
        QSKIP("no keychain on this desktop");
    }
    FileIo io(docs());
    // The file is laid out the way an older client wrote it, with the password in clear text next
    // to other login keys.
    writeRaw(io.store().settingsFilePath(), "[login]\npasswd=old&secret\nremembPasswd=2\n");
    QSignalSpy notRemembered(&io, &FileIo::sigPasswordNotRemembered);
    // moveClearTextPassword blanks the password in the file, keeps the other keys such as
    // remembPasswd, and stores the value in the keychain without raising sigPasswordNotRemembered.
    io.moveClearTextPassword();
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("old&secret"));
    QCOMPARE(io.readIniFile("login", "remembPasswd"), QStringLiteral("2"));
    QCOMPARE(io.readIniFile("login", "passwd"), QStringLiteral("old&secret"));
    QCOMPARE(keychainValue(io.passwordKey()), QStringLiteral("old&secret"));
    QCOMPARE(notRemembered.count(), 0);

    // A reader of the password that finds it in clear text moves it too.
    QTemporaryDir otherDocs;
    FileIo other(otherDocs.path());
    writeRaw(other.store().settingsFilePath(), "[login]\npasswd=older\n");
    // This path never calls moveClearTextPassword; the read alone moves the clear-text value into
    // the keychain.
    QCOMPARE(other.readIniFile("login", "passwd"), QStringLiteral("older"));
    QVERIFY(!readRaw(other.store().settingsFilePath()).contains("older"));
    QCOMPARE(keychainValue(other.passwordKey()), QStringLiteral("older"));

    // Both entries are cleared so the keychain is left as it was found.
    io.writeIniFile("login", "passwd", "");
    other.writeIniFile("login", "passwd", "");
    QCOMPARE(keychainEntry(io.passwordKey()), SecretStore::Status::NotFound);
    QCOMPARE(keychainEntry(other.passwordKey()), SecretStore::Status::NotFound);
}

void TestSettings::passwordWithoutKeychain()
{
    // Run by ctest a second time with no session bus at all.
    if (qgetenv("QUAVEL_EXPECT_NO_KEYCHAIN") != "1")
        QSKIP("only in the run without a keychain");
    // The collecting presenter lets the test count notices even though nothing is displayed.
    PlatformNotices notices;
    QList<PlatformNotices::Notice> shown;
    notices.setPresenter([&](PlatformNotices::Notice n) { shown << n; });

    FileIo io(docs());
    QSignalSpy notRemembered(&io, &FileIo::sigPasswordNotRemembered);
    // Each failed write emits sigPasswordNotRemembered, but the KeychainUnavailable notice below
    // appears only once.
    io.writeIniFile("login", "passwd", "secret1");
    io.writeIniFile("login", "passwd", "secret2");
    // The failure signals arrive asynchronously, so the check polls for up to the keychain answer
    // time plus ten seconds.
    QTRY_COMPARE_WITH_TIMEOUT(notRemembered.count(), 2, SecretStore::answerWaitMs() + 10000);
    // The user is told once.
    QCOMPARE(shown, QList<PlatformNotices::Notice>{PlatformNotices::Notice::KeychainUnavailable});
    QCOMPARE(PlatformNotices::title(shown.first()), QStringLiteral("提示"));
    QCOMPARE(PlatformNotices::text(shown.first()), QStringLiteral("系统钥匙串不可用，密码不会被记住。"));
    // The password is not kept anywhere else: the read is empty, the file holds none of it, and
    // requestPassword answers (empty, false).
    QCOMPARE(io.readIniFile("login", "passwd"), QString());
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("secret"));
    QCOMPARE(requested(io), (QVariantList{QString(), false}));

    // A clear-text password of an older client is blanked even so.
    writeRaw(io.store().settingsFilePath(), "[login]\npasswd=legacy\n");
    // Without a keychain the legacy value is still removed from the file. That raises a third
    // notRemembered signal but no second notice.
    io.moveClearTextPassword();
    QVERIFY(!readRaw(io.store().settingsFilePath()).contains("legacy"));
    QTRY_COMPARE_WITH_TIMEOUT(notRemembered.count(), 3, SecretStore::answerWaitMs() + 10000);
    QCOMPARE(shown.size(), 1);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
