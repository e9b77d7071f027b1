/*
 * Moves question rows into and out of the bank. QuestionInserter prepares one insert into
 * kx_question over the 26 columns listed by columns() and binds a QuestionRecord's fields in that
 * same order; questionFromRecord reads the same fields back by column name. BatchInsert queues
 * rows and sends them as multi-row inserts, keeping prepared statements by row count. The small
 * helpers turn null Qt values into typed NULLs, and storedTime brings date-times into the stored
 * text form.
 */
#include "transfer/QuestionRows.h"

#include "core/DbError.h"
#include "core/MainData.h"
#include "core/TitleText.h"

#include <QSqlError>
#include <QSqlRecord>

#include <algorithm>

namespace lv {
namespace {

QVariant text(const QString &s)
{
    // A typed null string binds as SQL NULL; an empty but non-null string stays ''.
    return s.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

QVariant blob(const QByteArray &b)
{
    return b.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(b);
}

QVariant time(const QDateTime &t)
{
    // An invalid date-time is stored as a NULL of text type.
    return t.isValid() ? TMainData::bindTime(t) : QVariant(QMetaType(QMetaType::QString));
}

QString str(const QSqlRecord &r, const char *name)
{
    const int i = r.indexOf(QLatin1String(name));
    // indexOf gives -1 for an absent column; both that and a NULL value yield a null QString.
    return i < 0 || r.isNull(i) ? QString() : r.value(i).toString();
}

QByteArray bytes(const QSqlRecord &r, const char *name)
{
    const int i = r.indexOf(QLatin1String(name));
    return i < 0 || r.isNull(i) ? QByteArray() : r.value(i).toByteArray();
}

} // namespace

// This order must match the order of values in insert(), since both bind by position.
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
    // Twenty-six values in the order of columns(); the title passes through TitleText first, while
    // gid, count1 and iscompare are bound as they are.
    const QVariantList values = {q.gid,         text(q.catalogid), text(q.kind),   text(q.qlevel),        text(q.writer),
                                 text(q.memo),  blob(q.question),  text(TitleText(q.title)),  text(q.questionsm),    text(q.questionkeyword),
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
    // An absent count1 or iscompare column gives 0.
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

namespace {

// Few enough values for any engine's limit on parameters, few enough bytes for one statement.
constexpr qsizetype MaxParameters = 30000;
// A batch holds at most 512 rows, fewer when the column count would exceed MaxParameters.
constexpr qsizetype MaxRows = 512;
constexpr qsizetype MaxStatements = 16;
constexpr qsizetype MaxBytes = 8 * 1024 * 1024;

qsizetype sizeOf(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::QByteArray:
        // A rough upper bound on a value's size in the statement: strings count three bytes per
        // UTF-16 unit, other types a flat 16.
        return v.toByteArray().size() * 2; // sent as hexadecimal text
    case QMetaType::QString:
        return v.toString().size() * 3;
    default:
        return 16;
    }
}

} // namespace

// Capacity example: 26 columns give min(512, 30000/26 = 1153) = 512 rows; 100 columns give 300; it
// never falls below 1, even with no columns.
BatchInsert::BatchInsert(QSqlDatabase db, const QString &table, const QStringList &columns, const QString &tail)
    : m_db(db)
    , m_tail(tail)
    , m_columns(columns.size())
    , m_capacity(std::max<qsizetype>(1, std::min(MaxRows, MaxParameters / std::max<qsizetype>(1, columns.size()))))
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << u'"' + c + u'"';
    m_head = QStringLiteral("insert into %1(%2) values").arg(table, quoted.join(u','));
    m_marks = u'(' + QStringList(columns.size(), QStringLiteral("?")).join(u',') + u')';
}

QString BatchInsert::statement(qsizetype rows) const
{
    QString sql = m_head;
    sql.reserve(m_head.size() + rows * (m_marks.size() + 1) + m_tail.size() + 1);
    for (qsizetype i = 0; i < rows; ++i) {
        if (i)
            sql += u',';
        sql += m_marks;
    }
    if (!m_tail.isEmpty())
        sql += u' ' + m_tail;
    return sql;
}

bool BatchInsert::add(QVariantList row)
{
    Q_ASSERT(row.size() == m_columns);
    for (const QVariant &v : row)
        m_bytes += sizeOf(v);
    m_rows.append(std::move(row));
    // The row is queued even when it pushes the byte total past MaxBytes, so one large row can
    // make a batch bigger than the limit.
    return m_rows.size() >= m_capacity || m_bytes >= MaxBytes;
}

int BatchInsert::flush()
{
    if (m_rows.isEmpty())
        return 0;
    // Statements are kept by their number of rows: runs of the same length reuse theirs.
    const qsizetype rows = m_rows.size();
    // Full batches all share the statement for capacity rows; the final shorter batch gets its
    // own.
    auto it = m_prepared.find(rows);
    if (it == m_prepared.end()) {
        // Once 16 lengths are cached, the whole cache is dropped, not just one entry.
        if (m_prepared.size() >= MaxStatements)
            m_prepared.clear();
        QSqlQuery q(m_db);
        const QString sql = statement(rows);
        if (!q.prepare(sql))
            throw DbError::from(q.lastError(), sql);
        it = m_prepared.insert(rows, q);
    }
    QSqlQuery &q = *it;
    // Parameters are bound row after row, column by column, matching the order of the marks.
    int i = 0;
    for (const QVariantList &row : std::as_const(m_rows))
        for (const QVariant &v : row)
            q.bindValue(i++, v);
    const bool ok = q.exec();
    // The queue is cleared before a failure is thrown, so a failed batch is dropped and not
    // retried on the next flush.
    m_rows.clear();
    m_bytes = 0;
    if (!ok)
        throw DbError::from(q.lastError());
    // The count is whatever the driver reports for the statement.
    return q.numRowsAffected();
}

QVariant storedTime(const QVariant &value)
{
    // NULL stays NULL, typed as text.
    if (value.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    if (value.metaType().id() == QMetaType::QString) {
        // "yyyy-MM-dd HH:mm:ss" is checked digit by digit, which costs far less than parsing it.
        const QString s = value.toString();
        // Only exactly 19 characters with '-', '-', ' ', ':', ':' in their places pass on to the
        // digit check.
        bool shaped = s.size() == 19 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(10) == u' ' && s.at(13) == u':'
            && s.at(16) == u':';
        const auto number = [&](qsizetype from, qsizetype digits) {
            int n = 0;
            for (qsizetype i = from; i < from + digits; ++i) {
                if (s.at(i) < u'0' || s.at(i) > u'9') {
                    shaped = false;
                    return 0;
                }
                n = n * 10 + (s.at(i).unicode() - u'0');
            }
            return n;
        };
        if (shaped) {
            const int y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
                      se = number(17, 2);
            // shaped is tested again because number() clears it on any non-digit; a day or hour
            // out of range also falls through to the slower path.
            if (shaped && QDate::isValid(y, mo, d) && QTime::isValid(h, mi, se))
                return s;
        }
    }
    // Other types and misshaped text are parsed by readTime and written by time(), so a value that
    // cannot be read becomes a NULL of text type.
    return time(TMainData::readTime(value));
}

} // namespace lv
