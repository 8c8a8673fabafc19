#pragma once

#include <QByteArray>
#include <QString>

// The files behind the demo conversation history. Their rows are created with
// the demo data; the bytes are written into the data folder at start when
// missing, and the rows then get the real size and picture dimensions.
namespace SeedFiles {

constexpr const char *kMinutesId = "5eed0000000000000000000000000a01";
constexpr const char *kMinutesName = "周例会纪要.txt";
constexpr const char *kSketchId = "5eed0000000000000000000000000a02";
constexpr const char *kSketchName = "产品原型图.png";

// The ids of all seeded files.
QStringList ids();
// The bytes of a seeded file; empty for an unknown id.
QByteArray bytes(const QString &id);

} // namespace SeedFiles
