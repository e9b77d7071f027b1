#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs work on the modal dialog as soon as it is up, while the caller is blocked in exec().
inline void onModal(std::function<void(QWidget *)> work)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, work] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            work(dialog);
        }
    });
    timer->start();
}
