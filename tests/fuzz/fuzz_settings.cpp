// The settings file (platform/SettingsStore) from an INI file the program did
// not write: the start-up migration copies it as it is, every key the program
// reads can be read, and what the program writes then reads back, the other
// keys keeping their values. The record of answered files takes any uuid a
// message can carry.
#include "FuzzSupport.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

namespace {
struct Key
{
    const char *group;
    const char *key;
};
// The keys the program reads and writes.
const Key kKeys[] = {
    {"login", "username"},   {"login", "passwd"},      {"login", "remembPasswd"}, {"login", "autologin"},
    {"login", "companyname"}, {"login", "companyoid"}, {"login", "autorun"},      {"login", "dnsip"},
    {"login", "useroutnetlogin"}, {"login", "oainnet"}, {"login", "oaoutnet"},    {"login", "oatestnet"},
    {"IMLogin", "domain"},   {"IMLogin", "conferenceDomain"},
};

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FuzzedDataProvider in(bytes, size);
    const std::string ini = in.ConsumeRandomLengthString(8192);
    const Key written = kKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
    const QString value = QString::fromStdString(in.ConsumeRandomLengthString(200));
    const QString uuid = QString::fromStdString(in.ConsumeRemainingBytesAsString());

    QTemporaryDir dir;
    const QString programDir = dir.filePath(QStringLiteral("program"));
    const QString documents = dir.filePath(QStringLiteral("documents"));
    QDir().mkpath(programDir);
    QDir().mkpath(documents);
    {
        QFile legacy(documents + QStringLiteral("/setting.ini"));
        if (!legacy.open(QIODevice::WriteOnly) || legacy.write(ini.data(), qint64(ini.size())) != qint64(ini.size()))
            return 0;
    }
    const SettingsStore store(documents);
    const auto migrated = store.migrateLegacy(programDir);
    FUZZ_CHECK(migrated == SettingsStore::Migration::Copied, QString::number(int(migrated)));
    FUZZ_CHECK(contents(store.settingsFilePath()) == QByteArray::fromStdString(ini), store.settingsFilePath());
    FUZZ_CHECK(store.migrateLegacy(programDir) == SettingsStore::Migration::AlreadyPresent, store.settingsFilePath());

    QHash<QString, QString> before;
    for (const Key &k : kKeys)
        before.insert(QLatin1String(k.group) + QLatin1Char('/') + QLatin1String(k.key),
                      store.value(QLatin1String(k.group), QLatin1String(k.key)));
    const QString writtenName = QLatin1String(written.group) + QLatin1Char('/') + QLatin1String(written.key);
    FUZZ_CHECK(store.setValue(QLatin1String(written.group), QLatin1String(written.key), value), writtenName);
    for (const Key &k : kKeys) {
        const QString name = QLatin1String(k.group) + QLatin1Char('/') + QLatin1String(k.key);
        const QString now = store.value(QLatin1String(k.group), QLatin1String(k.key));
        const QString expected = name == writtenName ? value : before.value(name);
        FUZZ_CHECK(now == expected, QStringLiteral("%1: \"%2\", expected \"%3\"").arg(name, now, expected));
    }

    // The answered-files record lies beside, in the same form.
    if (!uuid.isEmpty()) {
        FUZZ_CHECK(!store.callbackAnswered(uuid), uuid);
        FUZZ_CHECK(store.setCallback(uuid, QStringLiteral("1")), uuid);
        FUZZ_CHECK(store.callbackAnswered(uuid), uuid);
    }
    return 0;
}
