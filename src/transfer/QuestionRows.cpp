#include "transfer/QuestionRows.h"

#include "core/DbError.h"
#include "core/MainData.h"

#include <QSqlRecord>

namespace lv {
namespace {

QVariant text(const QString &s)
{
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

QVariant blob(const QByteArray &b)
{
    return b.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(b);
}

QVariant time(const QDateTime &t)
{
    return t.isValid() ? TMainData::bindTime(t) : QVariant(QMetaType(QMetaType::QString));
}

QString str(const QSqlRecord &r, const char *name)
{
    const int i = r.indexOf(QLatin1String(name));
    return i < 0 || r.isNull(i) ? QString() : r.value(i).toString();
}

QByteArray bytes(const QSqlRecord &r, const char *name)
{
    const int i = r.indexOf(QLatin1String(name));
    return i < 0 || r.isNull(i) ? QByteArray() : r.value(i).toByteArray();
}

} // namespace

const QStringList &QuestionInserter::columns()
{
    static const QStringList names = {
        QStringLiteral("gid"),        QStringLiteral("catalogid"),  QStringLiteral("kind"),       QStringLiteral("qlevel"),
        QStringLiteral("writer"),     QStringLiteral("memo"),       QStringLiteral("question"),   QStringLiteral("title"),
        QStringLiteral("questionsm"), QStringLiteral("questionkeyword"), QStringLiteral("adx"),   QStringLiteral("adxt"),
        QStringLiteral("apd"),        QStringLiteral("awbjq"),      QStringLiteral("awb"),        QStringLiteral("answerkeyword"),
        QStringLiteral("analyse"),    QStringLiteral("count1"),     QStringLiteral("lrsj"),       QStringLiteral("lrr"),
        QStringLiteral("uptime"),     QStringLiteral("sta"),        QStringLiteral("approvenum"), QStringLiteral("iscompare"),
        QStringLiteral("importer"),   QStringLiteral("importid")};
    return names;
}

QuestionInserter::QuestionInserter()
{
    TMainData &data = MainData();
    data.ensureOpen();
    m_insert = QSqlQuery(data.db());
    QStringList quoted, marks;
    for (const QString &c : columns()) {
        // "analyse" is a reserved word of PostgreSQL.
        quoted << u'"' + c + u'"';
        marks << QStringLiteral("?");
    }
    const QString sql = QStringLiteral("insert into kx_question(") + quoted.join(u',') + QStringLiteral(") values(")
        + marks.join(u',') + u')';
    if (!m_insert.prepare(sql))
        throw DbError::from(m_insert.lastError(), sql);
}

void QuestionInserter::insert(const QuestionRecord &q)
{
    const QVariantList values = {q.gid,         text(q.catalogid), text(q.kind),   text(q.qlevel),        text(q.writer),
                                 text(q.memo),  blob(q.question),  text(q.title),  text(q.questionsm),    text(q.questionkeyword),
                                 text(q.adx),   text(q.adxt),      text(q.apd),    text(q.awbjq),         blob(q.awb),
                                 text(q.answerkeyword), blob(q.analyse), q.count1, time(q.lrsj),          text(q.lrr),
                                 time(q.uptime), text(q.sta),      text(q.approvenum), q.iscompare,       text(q.importer),
                                 text(q.importid)};
    for (int i = 0; i < values.size(); ++i)
        m_insert.bindValue(i, values.at(i));
    if (!m_insert.exec())
        throw DbError::from(m_insert.lastError());
}

QuestionRecord questionFromRecord(const QSqlRecord &r)
{
    QuestionRecord q;
    q.gid = str(r, "gid");
    q.catalogid = str(r, "catalogid");
    q.kind = str(r, "kind");
    q.qlevel = str(r, "qlevel");
    q.writer = str(r, "writer");
    q.memo = str(r, "memo");
    q.question = bytes(r, "question");
    q.title = str(r, "title");
    q.questionsm = str(r, "questionsm");
    q.questionkeyword = str(r, "questionkeyword");
    q.adx = str(r, "adx");
    q.adxt = str(r, "adxt");
    q.apd = str(r, "apd");
    q.awbjq = str(r, "awbjq");
    q.awb = bytes(r, "awb");
    q.answerkeyword = str(r, "answerkeyword");
    q.analyse = bytes(r, "analyse");
    const int c = r.indexOf(QStringLiteral("count1"));
    q.count1 = c < 0 ? 0 : r.value(c).toInt();
    q.lrsj = TMainData::readTime(r.value(QStringLiteral("lrsj")));
    q.lrr = str(r, "lrr");
    q.uptime = TMainData::readTime(r.value(QStringLiteral("uptime")));
    q.sta = str(r, "sta");
    q.approvenum = str(r, "approvenum");
    const int ic = r.indexOf(QStringLiteral("iscompare"));
    q.iscompare = ic < 0 ? 0 : r.value(ic).toInt();
    q.importer = str(r, "importer");
    q.importid = str(r, "importid");
    return q;
}

} // namespace lv
