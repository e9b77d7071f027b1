#pragma once
#include "core/Outcome.h"

#include <QString>
#include <QStringList>

namespace lv {

inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

// Every message box and file dialog of the program goes through the one installed prompter, so
// that tests can answer them from a script. The default prompter writes to standard error and
// answers OK; the windowed program installs one that shows real dialogs.
class Prompter
{
public:
    virtual ~Prompter() = default;
    virtual void info(const QString &text) = 0;
    // 1 for OK, 2 for Cancel.
    virtual int okCancel(const QString &text) = 0;
    // A question with its own answers; the index of the one chosen, -1 when the box was closed.
    // Without a box of its own a prompter asks OK (the first answer) or Cancel (the last).
    virtual int choose(const QString &text, const QStringList &answers)
    {
        return okCancel(text) == mrOk ? 0 : int(answers.size()) - 1;
    }
    // File dialogs return the empty text when the user cancels.
    virtual QString openFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString saveFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QString existingDirectory(const QString &caption, const QString &dir) = 0;
    // The help dialog with the support card.
    virtual void helpDialog() = 0;

    static Prompter &instance();
    // Installs a prompter (not owned); nullptr restores the default.
    static void install(Prompter *prompter);
};

QString AppTitle();

void ShowInfo(const QString &text);
int AskOkCancel(const QString &text);
int AskChoice(const QString &text, const QStringList &answers);
int ConfirmSave();
int ConfirmDelete();
// The question names what is deleted: 您是否确定删除“名称”这条数据.
int ConfirmDelete(const QString &what);
void ShowHelpDialog();
// Shows the outcome's message, when it has one; returns whether the rule succeeded.
bool ShowOutcome(const Outcome &outcome);

} // namespace lv
