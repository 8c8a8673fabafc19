#include "session/UploadForm.h"

namespace UploadForm {

namespace {
QByteArray delimiter()
{
    return "--" + boundary() + "\r\n";
}

QByteArray plainField(const char *name, const char *value)
{
    return delimiter() + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

QByteArray plainFields()
{
    return plainField("DEST_UID", "1") + plainField("DURATION", "0") + plainField("UPLOAD_MODE", "0");
}

QByteArray closing()
{
    return "--" + boundary() + "--";
}
} // namespace

QByteArray boundary()
{
    return QByteArray(38, '-') + "adf70as00sd0fsf";
}

QByteArray contentType()
{
    return "multipart/form-data; boundary=" + boundary();
}

QByteArray fileHead(const QString &filePath)
{
    return plainFields() + delimiter() + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + filePath.toUtf8() + "\"\r\nContent-Type: multipart/form-data\r\n\r\n";
}

QByteArray fileTail()
{
    return "\r\n" + plainField("upload", "1") + closing();
}

QByteArray fileBody(const QString &filePath, const QByteArray &fileBytes)
{
    return fileHead(filePath) + fileBytes + fileTail();
}

QByteArray textStoreBody()
{
    return plainFields() + delimiter() + "Content-Type: multipart/form-data\r\n\r\n"
        + "Content-Disposition: form-data; name=\"upload\"\r\n\r\n1\r\n" + closing();
}

} // namespace UploadForm
