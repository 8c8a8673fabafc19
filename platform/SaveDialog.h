#pragma once
#include <QString>
#include <functional>

class QWidget;

// The save-as dialog the chat windows show for received files and pictures,
// and the screen capture's "另存为".
// It is one call so that tests (and a session without a display) can answer it.
namespace SaveDialog {

struct Request
{
    QString title;
    QString proposedPath;
    QString filter;
    QWidget *parent = nullptr; // the window the dialog belongs to (stays above it)
};

// The chosen path; empty when the user cancelled.
QString ask(const Request &request);

// Replaces the dialog; an empty function restores the real one.
using Answer = std::function<QString(const Request &)>;
void setAnswer(Answer answer);

} // namespace SaveDialog
