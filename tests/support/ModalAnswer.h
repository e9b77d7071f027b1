#pragma once
#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs work on the modal dialog as soon as it is up, while the caller is blocked in exec(). The
// progress dialog of long work before it (up when the work takes more than half a second on a
// busy machine) is passed over.
inline void onModal(std::function<void(QWidget *)> work)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, work] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && !qobject_cast<QProgressDialog *>(dialog)) {
            timer->stop();
            timer->deleteLater();
            work(dialog);
        }
    });
    timer->start();
}
