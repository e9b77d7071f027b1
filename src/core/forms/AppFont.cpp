/*
 * Builds the program's font from the desktop's general font, read on first use, and adds a
 * packaged Chinese family only when no other Chinese family is installed. It also keeps a point
 * size for each account in the layout settings file, under the current user's file name.
 * SetAccountFontSize and ApplyAccountFont both start again from DesktopFont, so a new size never
 * builds on an earlier one.
 */
#include "core/forms/AppFont.h"

#include "core/CurrentUser.h"
#include "core/forms/LayoutMemory.h"

#include <QApplication>
#include <QFontDatabase>
#include <QSettings>

namespace lv {

namespace {

const QString FallbackFamily = QStringLiteral("WenQuanYi Zen Hei");

QFont &base()
{
    static QFont font;
    return font;
}

bool &baseTaken()
{
    static bool taken = false;
    return taken;
}

QString sizeKey()
{
    return CurrentUser.fileName() + QStringLiteral("/fontsize");
}

bool writesChinese(const QString &family)
{
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
}

} // namespace

QFont DesktopFont()
{
    // The system font is read once; later calls reuse the stored copy.
    if (!baseTaken()) {
        base() = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        baseTaken() = true;
    }
    QFont font = base();
    // A base family that already writes Simplified Chinese is used unchanged.
    if (writesChinese(font.family()))
        return font;
    // The desktop's own Chinese font, when it has one, is found by the font configuration; the
    // packaged one fills in only where there is none.
    for (const QString &family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        if (family != FallbackFamily && !QFontDatabase::isPrivateFamily(family))
            return font;
    // The fallback is added as a second family, and only when it is installed.
    if (QFontDatabase::hasFamily(FallbackFamily))
        font.setFamilies({font.family(), FallbackFamily});
    return font;
}

void SetupAppFont()
{
    QApplication::setFont(DesktopFont());
}

int AccountFontSize()
{
    const int points = QSettings(LayoutFilePath(), QSettings::IniFormat).value(sizeKey()).toInt();
    // A missing key reads as 0, and values outside MinFontSize..MaxFontSize also give 0.
    return points >= MinFontSize && points <= MaxFontSize ? points : 0;
}

void SetAccountFontSize(int points)
{
    QSettings settings(LayoutFilePath(), QSettings::IniFormat);
    // 0 or any size out of range removes the key, so the desktop's size comes back.
    if (points >= MinFontSize && points <= MaxFontSize)
        settings.setValue(sizeKey(), points);
    else
        settings.remove(sizeKey());
    settings.sync();
    ApplyAccountFont();
}

void ApplyAccountFont()
{
    QFont font = DesktopFont();
    if (const int points = AccountFontSize(); points > 0)
        font.setPointSize(points);
    QApplication::setFont(font);
}

} // namespace lv
