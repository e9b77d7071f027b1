#pragma once
#include "core/Prompter.h"

#include <QList>
#include <QQueue>
#include <QStringList>

// Answers every message box and file dialog from a script and records what was shown, so no
// test ever blocks on a modal box.
class ScriptedPrompter final : public lv::Prompter
{
public:
    ScriptedPrompter() { lv::Prompter::install(this); }
    ~ScriptedPrompter() override { lv::Prompter::install(nullptr); }

    // Answers for the next questions, in order; when the queue is empty questions get OK.
    void answer(std::initializer_list<int> answers)
    {
        for (int a : answers)
            okCancelAnswers.enqueue(a);
    }
    void nextFile(const QString &path) { fileAnswers.enqueue(path); }

    void info(const QString &text) override { infos << text; messages << text; }
    int okCancel(const QString &text) override
    {
        questions << text;
        messages << text;
        return okCancelAnswers.isEmpty() ? lv::mrOk : okCancelAnswers.dequeue();
    }
    // Questions with their own answers take the next of these (the first answer when none is queued).
    void choice(std::initializer_list<int> answers)
    {
        for (int a : answers)
            choiceAnswers.enqueue(a);
    }
    int choose(const QString &text, const QStringList &) override
    {
        questions << text;
        messages << text;
        return choiceAnswers.isEmpty() ? 0 : choiceAnswers.dequeue();
    }
    QString openFileName(const QString &, const QString &, const QString &) override { return takeFile(); }
    QString saveFileName(const QString &, const QString &, const QString &) override { return takeFile(); }
    QString existingDirectory(const QString &, const QString &) override { return takeFile(); }
    void helpDialog() override
    {
        ++helpShown;
        messages << QStringLiteral("<help>");
    }

    QString lastInfo() const { return infos.isEmpty() ? QString() : infos.last(); }
    void clear()
    {
        infos.clear();
        questions.clear();
        messages.clear();
        helpShown = 0;
    }

    QStringList infos;
    QStringList questions;
    QStringList messages; // infos, questions and "<help>" in the order shown
    int helpShown = 0;
    QQueue<int> okCancelAnswers;
    QQueue<int> choiceAnswers;
    QQueue<QString> fileAnswers;

private:
    QString takeFile() { return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue(); }
};
