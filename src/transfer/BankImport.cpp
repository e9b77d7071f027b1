#include "transfer/BankImport.h"

#include "core/CurrentUser.h"
#include "core/ForeignBank.h"
#include "core/MainData.h"
#include "transfer/QuestionRows.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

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

// Commits of single questions need not wait for the disk on SQLite: in WAL mode a crash loses at
// most the last few merged questions and never damages the bank. The usual setting comes back
// at the end.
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

TransferResult fullImport(const Progress &progress)
{
    TransferResult result;
    TMainData &data = MainData();
    try {
        QSqlDatabase file = fileDb();
        int total = 0;
        for (const QString &t : replacedTables())
            total += fileCount(t);
        QList<QStringList> columns;
        for (const QString &t : replacedTables())
            columns << sharedColumns(t);
        WriteTransaction tx(data);
        for (const QString &t : deleteOnlyTables() + replacedTables())
            data.exec(QStringLiteral("delete from ") + t);
        int done = 0;
        QElapsedTimer shown;
        shown.start();
        for (qsizetype i = 0; i < replacedTables().size(); ++i) {
            const QString &table = replacedTables().at(i);
            const QStringList &cols = columns.at(i);
            QStringList marks(cols.size(), QStringLiteral("?"));
            QSqlQuery insert(data.db());
            const QString insertSql = QStringLiteral("insert into %1(%2) values(%3)").arg(table, quotedColumns(cols), marks.join(u','));
            if (!insert.prepare(insertSql))
                throw DbError::from(insert.lastError(), insertSql);
            QSqlQuery source(file);
            source.setForwardOnly(true);
            if (!source.exec(QStringLiteral("select %1 from %2").arg(quotedColumns(cols), table)))
                throw DbError::from(source.lastError());
            while (source.next()) {
                for (int c = 0; c < cols.size(); ++c)
                    insert.bindValue(c, source.value(c));
                if (!insert.exec())
                    throw DbError::from(insert.lastError());
                ++done;
                if (progress && (done == 1 || shown.elapsed() >= 40 || done == total)) {
                    progress(done, total);
                    shown.restart();
                }
            }
        }
        tx.commit();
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

MergeResult mergeImport(const QList<ImportPreviewRow> &rows, const QString &catalogId, const Progress &progress,
                        const ErrorSink &errors)
{
    MergeResult result;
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
    result.ok = true;
    const QuickCommits quick;
    std::unique_ptr<QuestionInserter> inserter;
    QSqlQuery exists(data.db());
    QSqlQuery source(fileDb());
    const QString sta = data.SysApproveNum != 0 ? QStringLiteral("1") : QStringLiteral("0");
    int done = 0;
    const int total = int(rows.size());
    for (const ImportPreviewRow &r : rows) {
        try {
            if (!inserter) {
                inserter = std::make_unique<QuestionInserter>();
                if (!exists.prepare(QStringLiteral("select count(*) from kx_question where gid=?")))
                    throw DbError::from(exists.lastError());
                if (!source.prepare(QStringLiteral("select * from kx_question where gid=?")))
                    throw DbError::from(source.lastError());
            }
            exists.bindValue(0, r.gid);
            if (!exists.exec() || !exists.next())
                throw DbError::from(exists.lastError());
            const bool here = exists.value(0).toInt() > 0;
            exists.finish();
            if (here) {
                ++result.skipped;
            } else {
                source.bindValue(0, r.gid);
                if (!source.exec())
                    throw DbError::from(source.lastError());
                if (!source.next())
                    throw DbError(QStringLiteral("文件中找不到题目 %1").arg(r.gid));
                QuestionRecord q = questionFromRecord(source.record());
                source.finish();
                if (server) {
                    blankEmptyTexts(q, textColumns);
                    q.iscompare = 0;
                    q.sta = sta;
                }
                q.lrr = CurrentUser.Id;
                q.importid = CurrentUser.Id;
                q.catalogid = catalogId;
                q.kind = kindByName.value(r.kindName);
                WriteTransaction tx(data);
                inserter->insert(q);
                tx.commit();
                ++result.merged;
            }
        } catch (const DbError &e) {
            ++result.failed;
            if (errors)
                errors(e.describe(server ? QStringLiteral("导入出错:") : QStringLiteral("导入出错，请点击合并导入重新尝试:")));
        }
        ++done;
        if (progress && !progress(done, total)) {
            result.stopped = true;
            break;
        }
    }
    result.message = QStringLiteral("导入完成");
    return result;
}

TransferResult importPackage(const Progress &progress, QString *failedGid)
{
    TransferResult result;
    TMainData &data = MainData();
    QString current;
    try {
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
