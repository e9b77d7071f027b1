// A student's program in the middle of a test, started by the test window suite and killed by it.
// It opens the test window on the bank, starts the test and answers the first three questions as
// a student does, printing each answer once the window shows it as saved; then it types one more
// letter that is not saved yet, says so, and waits to be killed.
//
//   lv_sitting_child BANK LOGIN "yyyy-MM-dd HH:mm:ss"
#include "PracticeFixture.h"
#include "ScriptedPrompter.h"
#include "core/Clock.h"
#include "practice/forms/Tfrmtest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>

#include <cstdio>

using namespace lv;

namespace {

QWidget *g_form = nullptr;

void click(const char *name)
{
    if (auto *b = g_form->findChild<QAbstractButton *>(QString::fromLatin1(name)))
        b->click();
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Printed only once the window says the answer is stored.
void reportSaved(const char *answer)
{
    const auto *label = g_form->findChild<QLabel *>(QStringLiteral("lblSaved"));
    if (label && label->text().contains(QStringLiteral("已保存")))
        std::printf("saved %s\n", answer);
    else
        std::printf("not saved %s\n", answer);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    try {
        MainData().open(ConnectionSettings::local(args.at(1)));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    fx::actAs(args.at(2));
    Clock::setFixed(QDateTime::fromString(args.at(3), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    ScriptedPrompter prompter;
    auto *form = new Tfrmtest;
    g_form = form;
    form->show();
    click("BitBtn1");
    click("rbB");
    reportSaved("B");
    click("BitBtn3");
    click("cbA");
    reportSaved("A");
    click("BitBtn3");
    auto *exact = form->findChild<QLineEdit *>(QStringLiteral("edExact"));
    if (!exact)
        return 3;
    QTest::keyClicks(exact, QStringLiteral("  abc"));
    form->tick();
    reportSaved("abc");
    QTest::keyClicks(exact, QStringLiteral("d"));
    say("typed");
    for (;;)
        QThread::sleep(1);
}
