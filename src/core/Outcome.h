#pragma once
#include <QString>

#include <utility>

namespace lv {

// What a rule reports to the window that ran it: done or not, and the text to show (empty when
// there is nothing to say). An outcome fails until a rule says it is done. Rules never show
// messages themselves; the window shows this one through the prompter (ShowOutcome).
struct Outcome
{
    bool ok = false;
    QString message;

    static Outcome done(const QString &message = {}) { return {true, message}; }
    static Outcome failed(const QString &message) { return {false, message}; }
    explicit operator bool() const { return ok; }
};

// An outcome that also carries what the work produced (the file it wrote, its counts, the
// connection it opened); the payload's members read as the outcome's own (r.path, r.merged), so
// none may be called ok, message, done or failed. It is shown like any outcome.
template <typename Payload>
struct OutcomeWith : Outcome, Payload
{
    static OutcomeWith done(Payload payload, const QString &message = {})
    {
        return {{true, message}, std::move(payload)};
    }
    static OutcomeWith failed(const QString &message, Payload payload = {})
    {
        return {{false, message}, std::move(payload)};
    }
};

} // namespace lv
