#include "core/forms/WidgetPrompter.h"

#include "core/forms/Tfrmhelp.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace lv {

void WidgetPrompter::info(const QString &text)
{
    QMessageBox::information(QApplication::activeWindow(), AppTitle(), text, QMessageBox::Ok);
}

int WidgetPrompter::okCancel(const QString &text)
{
    const auto answer = QMessageBox::question(QApplication::activeWindow(), AppTitle(), text,
                                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    return answer == QMessageBox::Ok ? mrOk : mrCancel;
}

QString WidgetPrompter::openFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, dir, filter);
}

QString WidgetPrompter::saveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, dir, filter);
}

QString WidgetPrompter::existingDirectory(const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), caption, dir);
}

void WidgetPrompter::helpDialog()
{
    Tfrmhelp dialog(QApplication::activeWindow());
    dialog.exec();
}

} // namespace lv
