#pragma once
#include <QString>

namespace lv {

// What a rule reports to the window that ran it: done or not, and the text to show (empty when
// there is nothing to say). Rules never show messages themselves; the window shows this one
// through the prompter (ShowOutcome).
struct Outcome
{
    bool ok = false;
    QString message;

    static Outcome done(const QString &message = {}) { return {true, message}; }
    static Outcome failed(const QString &message) { return {false, message}; }
    explicit operator bool() const { return ok; }
};

} // namespace lv
