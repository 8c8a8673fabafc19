/*
 * Supplies the seeded files behind the demo history. ids() lists both ids. bytes() gives the
 * minutes as UTF-8 text with CRLF line ends, or a 480×320 PNG from demoSketchPng. Any other id
 * gives empty bytes, which ensureSeedFiles treats as a write failure.
 */
#include "SeedFiles.h"

#include "DemoAvatar.h"

#include <QStringList>

namespace SeedFiles {

QStringList ids()
{
    return {QString::fromLatin1(kMinutesId), QString::fromLatin1(kSketchId)};
}

QByteArray bytes(const QString &id)
{
    if (id == QLatin1String(kMinutesId)) {
        return QStringLiteral(
                   "周例会纪要\r\n"
                   "\r\n"
                   "时间：周一上午九点\r\n"
                   "参加：张伟、李娜、刘洋、赵磊\r\n"
                   "\r\n"
                   "1. 新版客户端本周五提交测试。\r\n"
                   "2. 门户消息记录接口由研发部负责联调。\r\n"
                   "3. 下周一前完成季度汇报材料。\r\n")
            .toUtf8();
    }
    if (id == QLatin1String(kSketchId))
        return demoSketchPng(480, 320);
    return QByteArray();
}

} // namespace SeedFiles
