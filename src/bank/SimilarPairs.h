#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace lv {

// One row of the similar-question viewer: a pair of kx_qcm, turned so that the question asked
// about comes first when there is one.
struct SimilarPairRow
{
    QString gidA;
    QString gidB;
    QString titleA; // empty when the question no longer exists
    QString titleB;
    int xsd = 0;
    QDateTime lrsj;
};

// One question of a pair as the viewer shows it.
struct SimilarQuestion
{
    bool exists = false;
    QByteArray body;
    QString caption;
};

namespace SimilarPairs {

// The threshold typed as a percentage: a non-number counts as 0 and lists every pair.
int thresholdOf(const QString &typed);
// "80", "85.3": xsd in tenths of a percent shown as a percentage.
QString percentText(int xsd);

// Every pair from the threshold (xsd >= threshold), most similar first, then oldest first; or,
// for one question, its pairs with it first, most similar first. A user limited to some catalogs
// sees only pairs whose existing questions lie in them. Throws DbError.
QList<SimilarPairRow> list(int threshold, const QString &gid = {});

// The body and caption of one question: who entered it and when, who set it, how often it was
// used: truename 于 yy-mm-dd hh;出题老师为writer;共用次数：count1. Throws DbError.
SimilarQuestion question(const QString &gid);

} // namespace SimilarPairs
} // namespace lv
