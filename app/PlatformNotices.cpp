#include "app/PlatformNotices.h"

#include "platform/RememberedPassword.h"

#include <QApplication>
#include <QMessageBox>

namespace {
void showBox(PlatformNotices::Notice notice)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const QString title = PlatformNotices::title(notice);
    const QString text = PlatformNotices::text(notice);
    if (notice == PlatformNotices::Notice::SettingsNotRestored) {
        // At start, before the first window: the user reads it first.
        QMessageBox::warning(nullptr, title, text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, title, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}
} // namespace

PlatformNotices::PlatformNotices(QObject *parent) : QObject(parent), m_presenter(showBox)
{
    connect(RememberedPassword::instance(), &RememberedPassword::passwordNotRemembered, this, [this] {
        if (m_keychainNoticeShown)
            return;
        m_keychainNoticeShown = true;
        show(Notice::KeychainUnavailable);
    });
}

void PlatformNotices::settingsMigrated(SettingsStore::Migration result)
{
    if (result == SettingsStore::Migration::CopyFailed)
        show(Notice::SettingsNotRestored);
}

QString PlatformNotices::title(Notice notice)
{
    return notice == Notice::KeychainUnavailable ? QStringLiteral("提示") : QStringLiteral("错误提示");
}

QString PlatformNotices::text(Notice notice)
{
    return notice == Notice::KeychainUnavailable ? QStringLiteral("系统钥匙串不可用，密码不会被记住。")
                                                 : QStringLiteral("恢复原有配置失败，请重新设置网络环境");
}

void PlatformNotices::setPresenter(Presenter presenter)
{
    m_presenter = presenter ? std::move(presenter) : Presenter(showBox);
}

void PlatformNotices::show(Notice notice)
{
    m_presenter(notice);
}
