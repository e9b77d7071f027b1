#pragma once
#include "core/Prompter.h"

namespace lv {

// Real message boxes titled with the application title, and real file dialogs.
class WidgetPrompter final : public Prompter
{
public:
    void info(const QString &text) override;
    int okCancel(const QString &text) override;
    int choose(const QString &text, const QStringList &answers) override;
    QString openFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString saveFileName(const QString &caption, const QString &dir, const QString &filter) override;
    QString existingDirectory(const QString &caption, const QString &dir) override;
    void helpDialog() override;
};

} // namespace lv
