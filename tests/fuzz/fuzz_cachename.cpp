// Names in the cache (platform/CacheName): what a message names a file
// becomes a name that is safe inside a cache folder, and send times go
// before the last extension, as CacheName.h describes.
#include "FuzzSupport.h"
#include "platform/CacheName.h"

#include <QStringList>
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

namespace {
bool refused(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || QStringLiteral("<>:\"|?*/\\").contains(c);
}

bool validUtf16(const QString &s)
{
    for (int i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate()) {
            if (i + 1 >= s.size() || !s.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (s.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

bool deviceName(const QString &name)
{
    const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    if (QStringList{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")}.contains(stem))
        return true;
    return stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT")))
        && stem.at(3) >= QLatin1Char('1') && stem.at(3) <= QLatin1Char('9');
}

void checkSafeName(const QString &name)
{
    const QString out = CacheName::safeName(name);
    const QString seen = QStringLiteral("\"%1\" -> \"%2\"").arg(name, out);
    FUZZ_CHECK(!out.isEmpty(), seen);
    FUZZ_CHECK(out.toUtf8().size() <= 180, seen);
    FUZZ_CHECK(!out.startsWith(QLatin1Char('.')), seen);
    FUZZ_CHECK(!out.endsWith(QLatin1Char('.')) && !out.endsWith(QLatin1Char(' ')), seen);
    FUZZ_CHECK(std::none_of(out.begin(), out.end(), refused), seen);
    FUZZ_CHECK(!deviceName(out), seen);
    // Shortening keeps characters whole: the name is still text.
    if (validUtf16(name))
        FUZZ_CHECK(validUtf16(out), seen);
}

void checkStamp(const QString &name, const QString &time)
{
    const QString stamp = CacheName::safeStamp(time);
    FUZZ_CHECK(std::none_of(stamp.begin(), stamp.end(), refused), stamp);

    const QString stamped = CacheName::timeStamped(name, stamp);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString expected = dot >= 0 ? name.left(dot) + stamp + name.mid(dot)
                                      : name + stamp + QLatin1Char('.') + name;
    FUZZ_CHECK(stamped == expected, QStringLiteral("\"%1\" + \"%2\" -> \"%3\"").arg(name, stamp, stamped));

    const QString path = QStringLiteral("C:\\docs/sub.d/") + name;
    const QString stampedPath = CacheName::timeStampedPath(path, stamp);
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
    FUZZ_CHECK(stampedPath == path.left(cut) + CacheName::timeStamped(path.mid(cut), stamp), stampedPath);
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
    const std::string time = in.ConsumeRandomLengthString(40);
    const bool utf16 = in.ConsumeBool();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    // Names come as UTF-8 from messages, or as UTF-16 units from the file
    // system and the window scripts (then possibly with lone surrogates).
    const QString name = utf16 ? QString(reinterpret_cast<const QChar *>(rest.data()), int(rest.size() / 2))
                               : QString::fromStdString(rest);
    checkSafeName(name);
    checkStamp(name, QString::fromStdString(time));
    return 0;
}
