#include "transfer/BankImport.h"

#include "core/BankStatistics.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "core/SearchIndex.h"
#include "core/TitleText.h"
#include "transfer/QuestionRows.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>
#include <optional>

namespace lv::BankImport {
namespace {

QString quotedColumns(const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted << u'"' + c + u'"';
    return quoted.join(u',');
}

QSqlDatabase fileDb()
{
    QSqlDatabase db = MainData().localcon();
    if (!db.isOpen())
        throw DbError(QStringLiteral("请选择导入文件"));
    return db;
}

// The columns both the bank's table and the file's table have, in the bank's order.
QStringList sharedColumns(const QString &table)
{
    QSet<QString> inFile;
    for (const ColumnInfo &c : MainData().listColumns(fileDb(), table))
        inFile.insert(c.name.toLower());
    QStringList shared;
    for (const ColumnInfo &c : MainData().ListServerColumns(table))
        if (inFile.contains(c.name.toLower()))
            shared << c.name;
    return shared;
}

int fileCount(const QString &table)
{
    QSqlQuery q(fileDb());
    // The table name is one of the program's own constants.
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next())
        throw DbError::from(q.lastError());
    return q.value(0).toInt();
}

// The text columns of a question that the server-mode copy stores as one blank when empty.
using TextField = QString QuestionRecord::*;
const QList<std::pair<QString, TextField>> &textFields()
{
    static const QList<std::pair<QString, TextField>> fields = {
        {QStringLiteral("catalogid"), &QuestionRecord::catalogid}, {QStringLiteral("kind"), &QuestionRecord::kind},
        {QStringLiteral("qlevel"), &QuestionRecord::qlevel},       {QStringLiteral("writer"), &QuestionRecord::writer},
        {QStringLiteral("memo"), &QuestionRecord::memo},           {QStringLiteral("title"), &QuestionRecord::title},
        {QStringLiteral("adx"), &QuestionRecord::adx},             {QStringLiteral("adxt"), &QuestionRecord::adxt},
        {QStringLiteral("apd"), &QuestionRecord::apd},             {QStringLiteral("awbjq"), &QuestionRecord::awbjq},
        {QStringLiteral("lrr"), &QuestionRecord::lrr},             {QStringLiteral("sta"), &QuestionRecord::sta},
        {QStringLiteral("approvenum"), &QuestionRecord::approvenum}, {QStringLiteral("importer"), &QuestionRecord::importer},
        {QStringLiteral("importid"), &QuestionRecord::importid}};
    return fields;
}

void blankEmptyTexts(QuestionRecord &q, const QSet<QString> &textColumns)
{
    for (const auto &[name, field] : textFields())
        if (textColumns.contains(name) && (q.*field).isEmpty())
            q.*field = QStringLiteral(" ");
}

QSet<QString> textColumnsOfQuestion()
{
    QSet<QString> names;
    for (const ColumnInfo &c : MainData().ListServerColumns(QStringLiteral("kx_question")))
        if (c.type == QStringLiteral("nvarchar"))
            names.insert(c.name.toLower());
    return names;
}

// The file attached to the bank's own connection (SQLite), so that one statement reads the file
// and writes the bank. Detached again when the work ends; no transaction may be open around it.
constexpr auto SourceSchema = "lvsrc";

class AttachedFile
{
public:
    AttachedFile()
    {
        const QString error = ForeignBank::attach(MainData().db(), QLatin1String(SourceSchema), fileDb());
        if (!error.isEmpty())
            throw DbError(error);
        // The file is read in the order of the preview, not of its pages: its pages are kept in
        // memory once read.
        MainData().exec(QStringLiteral("PRAGMA %1.cache_size=-65536").arg(QLatin1String(SourceSchema)));
    }
    ~AttachedFile() { ForeignBank::detach(MainData().db(), QLatin1String(SourceSchema)); }
    AttachedFile(const AttachedFile &) = delete;
    AttachedFile &operator=(const AttachedFile &) = delete;
};

// Commits of a merge need not wait for the disk on SQLite: in WAL mode a program that is killed
// or crashes keeps every committed run, and a power cut loses at most the last runs, never
// damaging the bank. The usual setting comes back at the end.
class QuickCommits
{
public:
    QuickCommits()
        : m_on(MainData().engine() == Engine::SQLite)
    {
        if (m_on)
            MainData().exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
    ~QuickCommits()
    {
        if (m_on) {
            try {
                MainData().exec(QStringLiteral("PRAGMA synchronous=FULL"));
            } catch (...) {
            }
        }
    }
    QuickCommits(const QuickCommits &) = delete;
    QuickCommits &operator=(const QuickCommits &) = delete;

private:
    bool m_on;
};

// A large page cache on SQLite for the life of a bulk copy: the pages of the question indexes
// stay in memory until the commit instead of being written out and read again. The usual size
// comes back at the end.
class BulkCache
{
public:
    BulkCache()
        : m_on(MainData().engine() == Engine::SQLite)
    {
        if (!m_on)
            return;
        m_before = MainData().scalar(QStringLiteral("PRAGMA cache_size")).toInt();
        m_checkpointBefore = MainData().scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt();
        MainData().exec(QStringLiteral("PRAGMA cache_size=-65536"));
        // A page changed by many runs goes back into the bank file once, not once a run.
        MainData().exec(QStringLiteral("PRAGMA wal_autocheckpoint=16384"));
    }
    ~BulkCache()
    {
        if (m_on) {
            try {
                MainData().exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_before));
                MainData().exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(m_checkpointBefore));
            } catch (...) {
            }
        }
    }
    BulkCache(const BulkCache &) = delete;
    BulkCache &operator=(const BulkCache &) = delete;

private:
    bool m_on;
    int m_before = 0;
    int m_checkpointBefore = 1000;
};

QStringList fileColumnsInOrder(const QString &table)
{
    QStringList names;
    for (const ColumnInfo &c : MainData().listColumns(fileDb(), table))
        names << c.name.toLower();
    return names;
}

QStringList bankColumnsInOrder(const QString &table)
{
    QStringList names;
    for (const ColumnInfo &c : MainData().ListServerColumns(table))
        names << c.name.toLower();
    return names;
}

QString gidArray(const QList<ImportPreviewRow> &rows, qsizetype from, qsizetype count)
{
    QJsonArray a;
    for (qsizetype i = from; i < from + count; ++i)
        a.append(rows.at(i).gid);
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// How a column of a question is carried from the file to a server bank.
enum class Carried { Text, BlankedText, Blob, Number, Time };

} // namespace

const QStringList &deleteOnlyTables()
{
    static const QStringList tables = {QStringLiteral("kx_approve"), QStringLiteral("kx_userdataright")};
    return tables;
}

const QStringList &replacedTables()
{
    static const QStringList tables = {QStringLiteral("kx_catalog"), QStringLiteral("kx_exammain"), QStringLiteral("kx_examquestion"),
                                       QStringLiteral("kx_qcm"),     QStringLiteral("kx_question"), QStringLiteral("kx_questionkind"),
                                       QStringLiteral("kx_teacher"), QStringLiteral("kx_sysset")};
    return tables;
}

namespace {

void openChecked(const QString &path, const QStringList &tables)
{
    // The bank cannot be its own source; it lies in the folder the file dialog opens on.
    if (MainData().engine() == Engine::SQLite && !MainData().settings().sqlitePath.isEmpty()
        && QFileInfo(path).canonicalFilePath() == QFileInfo(MainData().settings().sqlitePath).canonicalFilePath())
        throw DbError(QStringLiteral("%1 是正在使用的题库本身，不能导入，请选择其他题库文件").arg(path));
    MainData().OpenLocalFile(path, ForeignBank::Access::ReadOnly, tables);
    const QString odd = BankBackup::unexpectedSchemaObject(MainData().localcon());
    if (!odd.isEmpty()) {
        closeFile();
        throw DbError(QStringLiteral("题库文件 %1 中有本程序的题库没有的触发器或视图 %2，不能导入").arg(path, odd));
    }
}

} // namespace

void openFile(const QString &path)
{
    openChecked(path, replacedTables());
}

void openPackageFile(const QString &path)
{
    openChecked(path, {QStringLiteral("kx_question")});
}

void closeFile()
{
    ForeignBank::close(QStringLiteral("localcon"));
}

QList<ImportPreviewRow> preview()
{
    QSqlQuery q(fileDb());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select q.gid, q.catalogid, c.caption, c.ilevel, k.name, q.title from kx_question q "
                               "join kx_questionkind k on k.id=q.kind join kx_catalog c on c.id=q.catalogid "
                               "order by c.bh asc, q.gid asc")))
        throw DbError::from(q.lastError());
    QList<ImportPreviewRow> rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toString()});
    return rows;
}

Outcome fullImport(const Progress &progress)
{
    Outcome result;
    TMainData &data = MainData();
    try {
        const LongWork longWork(data);
        QSqlDatabase file = fileDb();
        const bool sqlite = data.engine() == Engine::SQLite;
        QList<int> counts;
        int total = 0;
        QList<QStringList> columns;
        QList<bool> sameLayout;
        for (const QString &t : replacedTables()) {
            counts << fileCount(t);
            total += counts.constLast();
            columns << sharedColumns(t);
            sameLayout << (fileColumnsInOrder(t) == bankColumnsInOrder(t));
        }
        const BulkCache cache;
        std::optional<AttachedFile> attached;
        if (sqlite)
            attached.emplace();
        WriteTransaction tx(data);
        // Every question is replaced: the title index is made once at the end rather than kept
        // question by question through the deletes and the inserts.
        SearchIndex::replacingQuestions(data, [&] {
            // The tables are emptied whole, not row by row: PostgreSQL truncates them (inside the
            // transaction, undone with it), SQLite empties a table without triggers page by page
            // by itself (the questions' triggers are off here).
            if (sqlite) {
                for (const QString &t : deleteOnlyTables() + replacedTables())
                    data.exec(QStringLiteral("delete from ") + t);
            } else {
                // Run as it stands: the server prepares no truncate.
                const QString sql = QStringLiteral("truncate table ") + (deleteOnlyTables() + replacedTables()).join(u',');
                QSqlQuery q(data.db());
                if (!q.exec(sql))
                    throw DbError::from(q.lastError(), sql);
            }
            int done = 0;
            for (qsizetype i = 0; i < replacedTables().size(); ++i) {
                const QString &table = replacedTables().at(i);
                const QString cols = quotedColumns(columns.at(i));
                if (sqlite) {
                    // A file laid out like this bank is copied row by row as stored, indexes in order;
                    // otherwise column by column. Either way one statement per table.
                    const QString sql = sameLayout.at(i)
                        ? QStringLiteral("insert into main.%1 select * from %2.%1").arg(table, QLatin1String(SourceSchema))
                        : QStringLiteral("insert into main.%1(%2) select %2 from %3.%1").arg(table, cols, QLatin1String(SourceSchema));
                    QSqlQuery q(data.db());
                    if (!q.exec(sql))
                        throw DbError::from(q.lastError(), sql);
                    if (table == QStringLiteral("kx_question")) {
                        // Titles as the title index can hold them, before it is made again.
                        const QString clean = titleTextSql(QStringLiteral("title"));
                        data.exec(QStringLiteral("update main.kx_question set title=%1 where title is not %1").arg(clean));
                    }
                    done += counts.at(i);
                    if (progress)
                        progress(done, total);
                    continue;
                }
                BatchInsert insert(data.db(), table, columns.at(i));
                QSqlQuery source(file);
                source.setForwardOnly(true);
                if (!source.exec(QStringLiteral("select %1 from %2").arg(cols, table)))
                    throw DbError::from(source.lastError());
                const int width = int(columns.at(i).size());
                const int titleColumn = table == QStringLiteral("kx_question") ? int(columns.at(i).indexOf(QStringLiteral("title"))) : -1;
                const auto flush = [&] {
                    done += int(insert.pending());
                    insert.flush();
                    if (progress)
                        progress(done, total);
                };
                while (source.next()) {
                    QVariantList row;
                    row.reserve(width);
                    for (int c = 0; c < width; ++c)
                        row << source.value(c);
                    if (titleColumn >= 0 && !row.at(titleColumn).isNull())
                        row[titleColumn] = TitleText(row.at(titleColumn).toString());
                    if (insert.add(std::move(row)))
                        flush();
                }
                if (insert.pending())
                    flush();
            }
        });
        tx.commit();
        BankStatistics::gather(data.db(), data.engine());
    } catch (const DbError &e) {
        result.message = e.describe(QStringLiteral("导入出错:"));
        return result;
    }
    // Kinds, teachers and the approval setting came with the file.
    try {
        data.LoadSettings();
        data.LoadKinds();
        data.LoadTeacherNames();
    } catch (const DbError &) {
    }
    result.ok = true;
    result.message = QStringLiteral("导入成功");
    return result;
}

namespace {

struct BatchOutcome
{
    int merged = 0;
    int skipped = 0;
    QStringList missing; // not found in the file
};

// Merges a run of the preview's questions in one transaction: questions already in the bank are
// skipped, the others come in under the target catalog with this bank's kind and the importing
// user. Throws DbError; then nothing of the run stays.
class Merger
{
public:
    virtual ~Merger() = default;
    virtual BatchOutcome merge(const QList<ImportPreviewRow> &rows, qsizetype from, qsizetype count) = 0;
};

// Local mode: the file's rows as they are, read and written by one statement on the bank's own
// connection.
class LocalMerger final : public Merger
{
public:
    explicit LocalMerger(const QString &catalogId)
        : m_catalog(catalogId)
    {
        QStringList select;
        for (const QString &c : QuestionInserter::columns()) {
            if (c == QStringLiteral("catalogid"))
                select << QStringLiteral(":catalog");
            else if (c == QStringLiteral("kind"))
                // This bank's kind of the same name, the first in the kinds' order.
                select << QStringLiteral("(select b.id from main.kx_questionkind b where b.name=f.name order by b.sort asc, b.id asc limit 1)");
            else if (c == QStringLiteral("lrr"))
                select << QStringLiteral(":lrr");
            else if (c == QStringLiteral("importid"))
                select << QStringLiteral(":importid");
            else if (c == QStringLiteral("lrsj") || c == QStringLiteral("uptime"))
                // Stored as the bank stores date-times; what no date-time reads as becomes empty.
                select << QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', s.%1)").arg(c);
            else if (c == QStringLiteral("count1") || c == QStringLiteral("iscompare"))
                select << QStringLiteral("coalesce(cast(s.%1 as integer), 0)").arg(c);
            else if (c == QStringLiteral("question") || c == QStringLiteral("awb") || c == QStringLiteral("analyse"))
                select << QStringLiteral("cast(s.\"%1\" as blob)").arg(c);
            else if (c == QStringLiteral("title"))
                select << titleTextSql(QStringLiteral("s.\"title\""));
            else
                select << QStringLiteral("s.\"%1\"").arg(c);
        }
        const QString src = QLatin1String(SourceSchema);
        const QString insertSql = QStringLiteral("insert into main.kx_question(%1) select %2 from json_each(:gids) j "
                                                 "join %3.kx_question s on s.gid=j.value join %3.kx_questionkind f on f.id=s.kind "
                                                 "where not exists(select 1 from main.kx_question q where q.gid=s.gid)")
                                      .arg(quotedColumns(QuestionInserter::columns()), select.join(u','), src);
        prepare(m_insert, insertSql);
        prepare(m_absent, QStringLiteral("select j.value from json_each(:gids) j where not exists(select 1 from main.kx_question q where q.gid=j.value)"));
    }

    BatchOutcome merge(const QList<ImportPreviewRow> &rows, qsizetype from, qsizetype count) override
    {
        const QString gids = gidArray(rows, from, count);
        BatchOutcome out;
        WriteTransaction tx(MainData());
        m_insert.bindValue(QStringLiteral(":gids"), gids);
        m_insert.bindValue(QStringLiteral(":catalog"), m_catalog);
        m_insert.bindValue(QStringLiteral(":lrr"), CurrentUser.Id);
        m_insert.bindValue(QStringLiteral(":importid"), CurrentUser.Id);
        run(m_insert);
        out.merged = m_insert.numRowsAffected();
        m_insert.finish();
        // Whatever did not come in was here already, or is not in the file (then it is not here
        // now either).
        if (out.merged < count) {
            m_absent.bindValue(QStringLiteral(":gids"), gids);
            run(m_absent);
            while (m_absent.next())
                out.missing << m_absent.value(0).toString();
            m_absent.finish();
            out.skipped = int(count) - out.merged - int(out.missing.size());
        }
        tx.commit();
        return out;
    }

private:
    void prepare(QSqlQuery &q, const QString &sql)
    {
        q = QSqlQuery(MainData().db());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw DbError::from(q.lastError(), sql);
    }
    static void run(QSqlQuery &q)
    {
        if (!q.exec())
            throw DbError::from(q.lastError(), q.lastQuery());
    }

    QString m_catalog;
    QSqlQuery m_insert, m_absent;
};

// Server mode: the file's rows read in runs and written many rows a statement, with the server
// form's values: empty texts as one blank, not compared yet, approval as the bank is set.
class ServerMerger final : public Merger
{
public:
    ServerMerger(const QString &catalogId, const QHash<QString, QString> &kindByName, const QSet<QString> &textColumns)
        : m_kindByName(kindByName)
        , m_insert(MainData().db(), QStringLiteral("kx_question"), QuestionInserter::columns(), QStringLiteral("on conflict (gid) do nothing"))
        , m_source(fileDb())
    {
        const QString sta = MainData().SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
        for (const QString &c : QuestionInserter::columns()) {
            Column col;
            if (c == QStringLiteral("catalogid"))
                col.fixed = catalogId;
            else if (c == QStringLiteral("lrr") || c == QStringLiteral("importid"))
                col.fixed = CurrentUser.Id;
            else if (c == QStringLiteral("iscompare"))
                col.fixed = 0;
            else if (c == QStringLiteral("sta"))
                col.fixed = sta;
            else if (c == QStringLiteral("kind"))
                m_kindColumn = int(m_columns.size());
            else if (c == QStringLiteral("title"))
                m_titleColumn = int(m_columns.size());
            if (c == QStringLiteral("question") || c == QStringLiteral("awb") || c == QStringLiteral("analyse"))
                col.carried = Carried::Blob;
            else if (c == QStringLiteral("count1") || c == QStringLiteral("iscompare"))
                col.carried = Carried::Number;
            else if (c == QStringLiteral("lrsj") || c == QStringLiteral("uptime"))
                col.carried = Carried::Time;
            else if (textColumns.contains(c))
                col.carried = Carried::BlankedText;
            m_columns << col;
        }
        m_source.setForwardOnly(true);
        const QString sql = QStringLiteral("select %1 from kx_question where gid in (select value from json_each(?))")
                                .arg(quotedColumns(QuestionInserter::columns()));
        if (!m_source.prepare(sql))
            throw DbError::from(m_source.lastError(), sql);
    }

    BatchOutcome merge(const QList<ImportPreviewRow> &rows, qsizetype from, qsizetype count) override
    {
        QHash<QString, QVariantList> found;
        m_source.bindValue(0, gidArray(rows, from, count));
        if (!m_source.exec())
            throw DbError::from(m_source.lastError());
        while (m_source.next()) {
            QVariantList row;
            row.reserve(m_columns.size());
            for (int i = 0; i < m_columns.size(); ++i)
                row << value(m_columns.at(i), m_source.value(i));
            found.insert(row.at(0).toString(), std::move(row));
        }
        m_source.finish();
        BatchOutcome out;
        WriteTransaction tx(MainData());
        for (qsizetype i = from; i < from + count; ++i) {
            const ImportPreviewRow &r = rows.at(i);
            auto it = found.find(r.gid);
            if (it == found.end()) {
                out.missing << r.gid;
                continue;
            }
            QVariantList row = std::move(*it);
            row[m_kindColumn] = m_kindByName.value(r.kindName);
            if (m_titleColumn >= 0)
                row[m_titleColumn] = TitleText(row.at(m_titleColumn).toString());
            if (m_insert.add(std::move(row)))
                out.merged += m_insert.flush();
        }
        out.merged += m_insert.flush();
        tx.commit();
        out.skipped = int(count) - out.merged - int(out.missing.size());
        return out;
    }

private:
    struct Column
    {
        Carried carried = Carried::Text;
        QVariant fixed; // set for every question, whatever the file holds
    };

    static QVariant value(const Column &c, const QVariant &v)
    {
        if (c.fixed.isValid())
            return c.fixed;
        switch (c.carried) {
        case Carried::Text:
            return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.toString());
        case Carried::BlankedText: {
            const QString t = v.toString();
            return t.isEmpty() ? QVariant(QStringLiteral(" ")) : QVariant(t);
        }
        case Carried::Blob:
            return v.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(v.toByteArray());
        case Carried::Number:
            return v.toInt();
        case Carried::Time:
            return storedTime(v);
        }
        return v;
    }

    QHash<QString, QString> m_kindByName;
    QList<Column> m_columns;
    int m_kindColumn = -1;
    int m_titleColumn = -1;
    BatchInsert m_insert;
    QSqlQuery m_source;
};

} // namespace

OutcomeWith<MergeCounts> mergeImport(const QList<ImportPreviewRow> &rows, const QString &catalogId, const Progress &progress,
                                     const ErrorSink &errors)
{
    OutcomeWith<MergeCounts> result;
    TMainData &data = MainData();
    const bool server = data.ServerMode;
    QHash<QString, QString> kindByName;
    QSet<QString> textColumns;
    try {
        fileDb();
        QSqlQuery kinds = data.query(QStringLiteral("select id, name from kx_questionkind order by sort asc, id asc"));
        while (kinds.next())
            if (!kindByName.contains(kinds.value(1).toString()))
                kindByName.insert(kinds.value(1).toString(), kinds.value(0).toString());
        if (server)
            textColumns = textColumnsOfQuestion();
    } catch (const DbError &e) {
        result.message = e.describe(QStringLiteral("导入出错:"));
        return result;
    }
    for (const ImportPreviewRow &r : rows) {
        if (!kindByName.contains(r.kindName)) {
            result.message = r.kindName + QStringLiteral("：该题型不存在，请到题型管理里面添加");
            return result;
        }
    }
    const QString context = server ? QStringLiteral("导入出错:") : QStringLiteral("导入出错，请点击合并导入重新尝试:");
    // Declared in the order they are needed; the merger's statements go before the file is
    // detached.
    std::unique_ptr<LongWork> longWork;
    std::unique_ptr<BulkCache> cache;
    std::unique_ptr<QuickCommits> quick;
    std::unique_ptr<AttachedFile> attached;
    std::unique_ptr<Merger> merger;
    try {
        longWork = std::make_unique<LongWork>(data);
        cache = std::make_unique<BulkCache>();
        quick = std::make_unique<QuickCommits>();
        if (server) {
            merger = std::make_unique<ServerMerger>(catalogId, kindByName, textColumns);
        } else {
            attached = std::make_unique<AttachedFile>();
            merger = std::make_unique<LocalMerger>(catalogId);
        }
    } catch (const DbError &e) {
        result.message = e.describe(context);
        return result;
    }
    result.ok = true;
    const auto report = [&](const QString &text) {
        if (errors)
            errors(text);
    };
    const auto count = [&](const BatchOutcome &o) {
        result.merged += o.merged;
        result.skipped += o.skipped;
        result.failures += int(o.missing.size());
        for (const QString &gid : o.missing)
            report(DbError(QStringLiteral("文件中找不到题目 %1").arg(gid)).describe(context));
    };
    // The questions go in runs, each run one transaction: a run takes a small part of a second, so
    // the progress bar moves and 停止 is answered at once, while each commit carries many
    // questions. A run that fails is taken again one question a transaction, so only the
    // questions at fault are left out. Whatever was reported done is committed.
    const qsizetype total = rows.size();
    qsizetype run = 1;
    qsizetype done = 0;
    QElapsedTimer clock;
    while (done < total) {
        const qsizetype n = std::min(run, total - done);
        clock.start();
        try {
            count(merger->merge(rows, done, n));
        } catch (const DbError &e) {
            if (n == 1) {
                ++result.failures;
                report(e.describe(context));
            } else {
                for (qsizetype i = done; i < done + n; ++i) {
                    try {
                        count(merger->merge(rows, i, 1));
                    } catch (const DbError &single) {
                        ++result.failures;
                        report(single.describe(context));
                    }
                }
            }
        }
        done += n;
        const qint64 ms = clock.elapsed();
        if (ms < 100 && run < 16384)
            run *= 2;
        else if (ms > 250 && run > 1)
            run /= 2;
        if (progress && !progress(int(done), int(total))) {
            result.stopped = true;
            break;
        }
    }
    merger.reset();
    // Many questions may have come in: SQLite gathers the statistics the bank now needs.
    BankStatistics::optimize(MainData().db());
    // The closing message counts what came in and says how the new questions stand to this bank's
    // approval: a server bank files them as waiting, a local merge keeps the file's states.
    result.message = QStringLiteral("导入完成：新增 %1 道题").arg(result.merged);
    if (result.skipped > 0)
        result.message += QStringLiteral("，%1 道题库中已有，未导入").arg(result.skipped);
    if (result.failures > 0)
        result.message += QStringLiteral("，%1 道出错").arg(result.failures);
    result.message += u'。';
    if (result.merged > 0 && MainData().SysApproveNum != 0)
        result.message += MainData().ServerMode ? QStringLiteral("新增的题目须经审批后才能使用。")
                                                : QStringLiteral("新增的题目保留原题库中的审批状态，没有经过本题库的审批。");
    return result;
}

Outcome importPackage(const Progress &progress, QString *failedGid)
{
    Outcome result;
    TMainData &data = MainData();
    QString current;
    try {
        const LongWork longWork(data);
        QSqlDatabase file = fileDb();
        const QSet<QString> textColumns = textColumnsOfQuestion();
        const int total = fileCount(QStringLiteral("kx_question"));
        const QString sta = data.SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
        // Prepared before the transaction, so it is freed after the rollback of a failed import.
        QuestionInserter inserter;
        WriteTransaction tx(data);
        QSqlQuery source(file);
        source.setForwardOnly(true);
        if (!source.exec(QStringLiteral("select * from kx_question order by rowid")))
            throw DbError::from(source.lastError());
        int done = 0;
        while (source.next()) {
            QuestionRecord q = questionFromRecord(source.record());
            current = q.gid;
            ++done;
            if (progress)
                progress(done, total);
            blankEmptyTexts(q, textColumns);
            q.iscompare = 0;
            q.sta = sta;
            q.importid = CurrentUser.Id;
            inserter.insert(q);
        }
        tx.commit();
    } catch (const DbError &e) {
        result.message = e.describe(QStringLiteral("导入出错:"));
        if (failedGid)
            *failedGid = current;
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace lv::BankImport
