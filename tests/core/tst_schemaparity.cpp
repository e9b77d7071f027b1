#include "Fixtures.h"

#include "core/BankSetup.h"
#include "core/SearchIndex.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace lv;

namespace {

// One bank's shape in engine-neutral words: per table its columns in order
// ("name type [not null] [primary key] [default]"), and every index ("table(columns) [unique]").
struct Shape
{
    // Keyed by lower-case table name. QMap keeps its keys sorted, so keys() from the two engines
    // compare equal whatever order each catalog lists its tables in.
    QMap<QString, QStringList> tables;
    // Keyed by lower-case index name. Each value is "table(col,col)", with " unique" appended for
    // unique indexes.
    QMap<QString, QString> indexes;
};

// Lower-cases and trims the declared type, turns blob into binary and any timestamp form into
// datetime. Every other type, such as "varchar(40)", passes through as written, so the SQLite
// script must spell it the way pgShape rebuilds it.
QString neutralSqliteType(const QString &declared)
{
    const QString t = declared.trimmed().toLower();
    if (t == QStringLiteral("blob"))
        return QStringLiteral("binary");
    if (t.startsWith(QStringLiteral("timestamp")))
        return QStringLiteral("datetime");
    return t;
}

// Rebuilds the type from the information_schema columns of the current row: "character varying"
// with length 40 becomes "varchar(40)", numeric with precision 10 and scale 2 becomes
// "numeric(10,2)", bytea becomes binary and both timestamp forms become datetime. q must sit on a
// row that selected these columns by name.
QString neutralPgType(const QSqlQuery &q)
{
    const QString t = q.value(QStringLiteral("data_type")).toString();
    if (t == QStringLiteral("character varying"))
        return QStringLiteral("varchar(%1)").arg(q.value(QStringLiteral("character_maximum_length")).toInt());
    if (t == QStringLiteral("numeric"))
        return QStringLiteral("numeric(%1,%2)")
            .arg(q.value(QStringLiteral("numeric_precision")).toInt())
            .arg(q.value(QStringLiteral("numeric_scale")).toInt());
    if (t == QStringLiteral("bytea"))
        return QStringLiteral("binary");
    if (t.startsWith(QStringLiteral("timestamp")))
        return QStringLiteral("datetime");
    return t;
}

// Example: ("Gid", "varchar(32)", true, true, false) gives "gid varchar(32) not null primary key".
// Only whether a default exists is kept, not its text, so defaults that the engines spell
// differently still compare equal.
QString column(const QString &name, const QString &type, bool notNull, bool key, bool hasDefault)
{
    return name.toLower() + u' ' + type + (notNull ? QStringLiteral(" not null") : QString())
        + (key ? QStringLiteral(" primary key") : QString()) + (hasDefault ? QStringLiteral(" default") : QString());
}

// The title-fragment index is built differently on each engine (an FTS5 table with its shadow
// tables on SQLite, expression and operator-class indexes on PostgreSQL): its objects are
// compared by the index's own suite, not here. Their names, as the statements create them.
QStringList titleIndexObjects(Engine engine)
{
    // Captures the object name after "create [virtual] table|index if not exists". A statement
    // written without "if not exists", or one that creates a trigger, adds no name.
    static const QRegularExpression named(
        QStringLiteral("^create (?:virtual table|table|index) if not exists (\\w+)"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    // On PostgreSQL the pair-count statements are part of the same index, so their objects are
    // named and skipped too.
    const QStringList own = SearchIndex::engineStatements(engine)
        + (engine == Engine::Postgres ? SearchIndex::pairCountStatements() : QStringList());
    for (const QString &sql : own) {
        const QRegularExpressionMatch m = named.match(sql);
        if (m.hasMatch())
            names << m.captured(1).toLower();
    }
    return names;
}

// On SQLite a name that starts with an owned name plus "_" also matches, which covers the FTS5
// shadow tables such as kx_question_ft_data. On PostgreSQL only exact names match.
bool isTitleIndexObject(Engine engine, const QString &name)
{
    for (const QString &own : titleIndexObjects(engine))
        if (name == own || (engine == Engine::SQLite && name.startsWith(own + u'_')))
            return true;
    return false;
}

Shape sqliteShape(const QSqlDatabase &db)
{
    Shape s;
    QSqlQuery tables(db);
    // Tables whose names start with sqlite_ belong to SQLite itself and are left out.
    tables.exec(QStringLiteral("select name from sqlite_master where type='table' and name not like 'sqlite_%'"));
    while (tables.next()) {
        const QString table = tables.value(0).toString().toLower();
        if (isTitleIndexObject(Engine::SQLite, table))
            continue;
        QSqlQuery cols(db);
        cols.exec(QStringLiteral("select name,type,\"notnull\",dflt_value,pk from pragma_table_info('%1') order by cid").arg(table));
        QStringList list;
        while (cols.next())
            list << column(cols.value(0).toString(), neutralSqliteType(cols.value(1).toString()),
                           cols.value(2).toInt() != 0 || cols.value(4).toInt() != 0, cols.value(4).toInt() != 0,
                           !cols.value(3).isNull());
        s.tables.insert(table, list);
        // Indexes the script creates; the primary key's own index is part of the column.
        QSqlQuery idx(db);
        // An index with origin "pk" is the one SQLite makes for a primary key. It is dropped here
        // because the column already records the key.
        idx.exec(QStringLiteral("select name,\"unique\",origin from pragma_index_list('%1')").arg(table));
        while (idx.next()) {
            if (idx.value(2).toString() == QStringLiteral("pk"))
                continue;
            const QString name = idx.value(0).toString().toLower();
            QSqlQuery parts(db);
            parts.exec(QStringLiteral("select name from pragma_index_info('%1') order by seqno").arg(name));
            QStringList names;
            while (parts.next())
                names << parts.value(0).toString().toLower();
            // Example: a unique index ix_a on kx_x(b,c) is stored as "kx_x(b,c) unique".
            s.indexes.insert(name, table + u'(' + names.join(u',') + u')'
                                       + (idx.value(1).toInt() ? QStringLiteral(" unique") : QString()));
        }
    }
    return s;
}

Shape pgShape(const QSqlDatabase &db)
{
    Shape s;
    QSqlQuery cols(db);
    // A single query lists every column of every table in the current schema, ordered by table and
    // then by ordinal position. The pk flag comes from an exists over the key columns of the
    // table's PRIMARY KEY constraint.
    cols.exec(QStringLiteral(
        "select c.table_name,c.column_name,c.data_type,c.character_maximum_length,c.numeric_precision,"
        "c.numeric_scale,c.is_nullable,c.column_default,"
        " exists(select 1 from information_schema.table_constraints t"
        "  join information_schema.key_column_usage k on k.constraint_name=t.constraint_name and k.table_name=t.table_name"
        "  where t.table_schema=current_schema() and t.constraint_type='PRIMARY KEY' and t.table_name=c.table_name"
        "  and k.column_name=c.column_name) as pk"
        " from information_schema.columns c where c.table_schema=current_schema()"
        " order by c.table_name,c.ordinal_position"));
    while (cols.next()) {
        const QString table = cols.value(QStringLiteral("table_name")).toString().toLower();
        // The schema version lives in this table on PostgreSQL and in PRAGMA user_version on SQLite.
        if (table == QStringLiteral("kx_schemaversion") || isTitleIndexObject(Engine::Postgres, table))
            continue;
        // operator[] creates a table's list at its first column. The query's ordinal order keeps
        // the list aligned with SQLite's cid order.
        s.tables[table] << column(cols.value(QStringLiteral("column_name")).toString(), neutralPgType(cols),
                                  cols.value(QStringLiteral("is_nullable")).toString() == QStringLiteral("NO"),
                                  cols.value(QStringLiteral("pk")).toBool(),
                                  !cols.value(QStringLiteral("column_default")).isNull());
    }
    QSqlQuery idx(db);
    // The indexes behind primary-key constraints share the constraint's name and are excluded by
    // that name, just as origin "pk" is skipped on SQLite.
    idx.exec(QStringLiteral("select i.indexname,i.tablename,i.indexdef from pg_indexes i where i.schemaname=current_schema()"
                            " and i.indexname not in (select conname from pg_constraint where contype='p')"));
    // The greedy match runs from the first opening parenthesis to the closing one at the end of
    // indexdef. For "CREATE INDEX ix ON public.t USING btree (a, b)" it captures "a, b".
    static const QRegularExpression columnsOf(QStringLiteral("\\((.*)\\)\\s*$"));
    while (idx.next()) {
        const QString def = idx.value(2).toString();
        if (isTitleIndexObject(Engine::Postgres, idx.value(0).toString().toLower()))
            continue;
        QStringList names;
        // Each part is trimmed and cut at its first blank, then its quotes are removed. For
        // example, "\"Sta\" DESC" becomes sta.
        for (QString part : columnsOf.match(def).captured(1).split(u',')) {
            part = part.trimmed().section(u' ', 0, 0); // drops COLLATE, ordering
            part.remove(u'"');
            names << part.toLower();
        }
        s.indexes.insert(idx.value(0).toString().toLower(),
                         idx.value(1).toString().toLower() + u'(' + names.join(u',') + u')'
                             + (def.startsWith(QStringLiteral("CREATE UNIQUE")) ? QStringLiteral(" unique") : QString()));
    }
    return s;
}

} // namespace

// The bank is written twice, once per engine (schema/sqlite.sql, schema/postgres.sql). This suite
// creates both and compares them, so a column, type or index added to one and not the other
// fails here rather than on a school's server.
class TestSchemaParity : public QObject
{
    Q_OBJECT
private slots:
    // Creates the SQLite bank in a temporary directory with BankSetup and takes the server bank
    // from PgBank. Each shape is read under its own connection name, and that connection is
    // removed once its handle has left its scope.
    void bothEnginesBuildTheSameBank()
    {
        if (!PgBank::available())
            QSKIP("no PostgreSQL test server (run the test command)");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("db.sqlite"));
        QString error;
        // BankSetup's error text becomes the failure message.
        QVERIFY2(BankSetup::createLocalBank(file, QStringLiteral("123456"), &error), qPrintable(error));
        PgBank pg;
        QVERIFY2(pg.isValid(), qPrintable(pg.error()));

        Shape lite;
        Shape server;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("parity-lite"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            lite = sqliteShape(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("parity-lite"));
        {
            const ConnectionSettings s = pg.settings();
            QSqlDatabase db = s.serverConnection(QStringLiteral("parity-pg"), s.database);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            server = pgShape(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("parity-pg"));

        // Two empty shapes, for example after a catalog query failed without notice, would compare
        // equal. This lower bound prevents that from passing.
        QVERIFY(lite.tables.size() >= 19);
        // These checks fix which objects are skipped. If SearchIndex adds or renames a statement,
        // the test fails here instead of hiding a table from the comparison.
        QCOMPARE(titleIndexObjects(Engine::SQLite), QStringList{QStringLiteral("kx_question_ft")});
        QCOMPARE(titleIndexObjects(Engine::Postgres).size(), 4);
        // The key lists are compared first, so a table that exists on only one engine is named.
        // Each table's columns are then compared as one newline-joined text, so a failure shows
        // the whole column list.
        QCOMPARE(lite.tables.keys(), server.tables.keys());
        for (auto it = lite.tables.cbegin(); it != lite.tables.cend(); ++it)
            QCOMPARE(it.value().join(u'\n'), server.tables.value(it.key()).join(u'\n'));
        QVERIFY(!lite.indexes.isEmpty());
        QCOMPARE(lite.indexes.keys(), server.indexes.keys());
        for (auto it = lite.indexes.cbegin(); it != lite.indexes.cend(); ++it)
            QCOMPARE(it.key() + u' ' + it.value(), it.key() + u' ' + server.indexes.value(it.key()));
    }
};

QTEST_GUILESS_MAIN(TestSchemaParity)
#include "tst_schemaparity.moc"
