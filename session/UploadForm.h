#pragma once
#include <QByteArray>
#include <QString>

// The multipart form the portal takes for uploads (/im/putMessage, flag 3)
// and for text stores. One fixed boundary; CR LF after every line; text in
// UTF-8. An upload body is fileHead(path) + the file's bytes + fileTail(),
// so the file itself can be streamed from disk between the two.
namespace UploadForm {

// 38 hyphens and "adf70as00sd0fsf": 53 characters.
QByteArray boundary();

// "multipart/form-data; boundary=" + boundary().
QByteArray contentType();

// The plain fields DEST_UID "1", DURATION "0", UPLOAD_MODE "0", then the
// headers of the file part, whose filename is the full local path as given.
QByteArray fileHead(const QString &filePath);

// What follows the file's bytes: the line end, the field "upload" with "1"
// and the closing delimiter.
QByteArray fileTail();

// The whole body of an upload with the file's bytes in memory.
QByteArray fileBody(const QString &filePath, const QByteArray &fileBytes);

// The body of a text store: the plain fields, then a last part whose only
// header is the Content-Type line and whose content is the Content-Disposition
// line of "upload", an empty line and "1".
QByteArray textStoreBody();

} // namespace UploadForm
