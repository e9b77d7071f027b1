/*
 * Routes every message and question through Prompter::instance(), which is the installed prompter
 * or, when none is set, a console one. The free functions here only wrap calls to it.
 */
#include "core/Prompter.h"

#include <cstdio>

namespace lv {
namespace {

class ConsolePrompter final : public Prompter
{
public:
    void info(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    int okCancel(const QString &text) override
    {
        info(text);
        // The console answers OK to every question, so the default choose picks the first answer.
        return mrOk;
    }
    // There is no dialog on the console: the empty name reads as a cancel.
    QString openFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString existingDirectory(const QString &, const QString &) override { return {}; }
    void helpDialog() override {}
};

ConsolePrompter g_console;
Prompter *g_prompter = nullptr;

} // namespace

Prompter &Prompter::instance()
{
    return g_prompter ? *g_prompter : static_cast<Prompter &>(g_console);
}

void Prompter::install(Prompter *prompter)
{
    g_prompter = prompter;
}

QString AppTitle()
{
    return QStringLiteral("题库管理V1.0");
}

void ShowInfo(const QString &text)
{
    Prompter::instance().info(text);
}

int AskOkCancel(const QString &text)
{
    return Prompter::instance().okCancel(text);
}

int AskChoice(const QString &text, const QStringList &answers)
{
    return Prompter::instance().choose(text, answers);
}

int ConfirmSave()
{
    return AskOkCancel(QStringLiteral("您是否确定保存这条数据"));
}

int ConfirmDelete()
{
    return AskOkCancel(QStringLiteral("您是否确定删除这条数据"));
}

int ConfirmDelete(const QString &what)
{
    // Runs of whitespace collapse and the name is cut to 60 characters; a blank name falls back to
    // the generic question.
    const QString name = what.simplified().left(60);
    if (name.isEmpty())
        return ConfirmDelete();
    return AskOkCancel(QStringLiteral("您是否确定删除“%1”这条数据").arg(name));
}

void ShowHelpDialog()
{
    Prompter::instance().helpDialog();
}

bool ShowOutcome(const Outcome &outcome)
{
    // An empty message shows nothing, yet the result is still returned.
    if (!outcome.message.isEmpty())
        ShowInfo(outcome.message);
    return outcome.ok;
}

} // namespace lv
