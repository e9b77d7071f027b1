#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace lv {

// One question on the chosen list of a key-training paper.
struct KeyChosen
{
    QString gid;
    QString title;
    int flag = 0; // 1 once it has no similar partner left
};

// The bank search of key training: compared questions in any approval state, newest first.
struct KeySearch
{
    QString catalogId;   // the picked catalog: it and the catalogs below it; empty for all
    QString kindId;      // empty for every kind
    QString title;       // part of the title; empty for any
    bool historyOnly = false; // only questions of the current user's answer history
};

struct KeySearchRow
{
    QString gid;
    QString title;
};

namespace KeyTraining {

// At most this many rows are listed; the count covers them all.
inline constexpr int MaxListed = 5000;
// Throws DbError.
QList<KeySearchRow> search(const KeySearch &s, int *count = nullptr);

// Appends the question; false (and the list unchanged) when it is chosen already.
bool choose(QList<KeyChosen> &chosen, const QString &gid, const QString &title);

// The questions of the paper: the chosen questions in order up to the target, then, round by
// round, each chosen question's most similar partner of more than 50 % whose pair was not used
// yet, until the target is reached or no chosen question has a partner left. Every chosen row's
// flag is set again. Throws DbError.
QStringList expand(QList<KeyChosen> &chosen, int target);

} // namespace KeyTraining
} // namespace lv
