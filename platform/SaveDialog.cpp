#include "platform/SaveDialog.h"

#include "platform/Log.h"

#include <QApplication>
#include <QFileDialog>
#include <QMutex>

namespace {
QBasicMutex answerLock;
SaveDialog::Answer &installedAnswer()
{
    static SaveDialog::Answer answer;
    return answer;
}
} // namespace

namespace SaveDialog {

QString ask(const Request &request)
{
    Answer answer;
    {
        QMutexLocker locker(&answerLock);
        answer = installedAnswer();
    }
    if (answer)
        return answer(request);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcFiles) << "no save dialog without a widget application";
        return QString();
    }
    return QFileDialog::getSaveFileName(request.parent, request.title, request.proposedPath, request.filter);
}

void setAnswer(Answer answer)
{
    QMutexLocker locker(&answerLock);
    installedAnswer() = std::move(answer);
}

} // namespace SaveDialog
