#include "core/SearchIndex.h"
#include "core/TitleText.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>


namespace lv::SearchIndex {
namespace {

constexpr const char *TokenizerName = "lvbigram";

// Bytes of the UTF-8 character starting at text[i]; a broken sequence counts one byte a character,
// so any input is split without reading past its end.
int charLength(const unsigned char *text, int i, int n)
{
    const unsigned char c = text[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > n)
        return 1;
    for (int k = 1; k < len; ++k)
        if ((text[i + k] & 0xC0) != 0x80)
            return 1;
    return len;
}

// Every two neighbouring characters of the text, as they stand: no case folding, no separators
// dropped, the same for stored titles and for queries.
int tokenize(Fts5Tokenizer *, void *ctx, int, const char *text, int n,
             int (*token)(void *, int, const char *, int, int, int))
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    int previous = -1;
    for (int i = 0; i < n;) {
        const int len = charLength(bytes, i, n);
        if (previous >= 0) {
            const int rc = token(ctx, 0, text + previous, i + len - previous, previous, i + len);
            if (rc != SQLITE_OK)
                return rc;
        }
        previous = i;
        i += len;
    }
    return SQLITE_OK;
}

// The tokenizer keeps no state: every instance is the same object.
Fts5Tokenizer *const Instance = reinterpret_cast<Fts5Tokenizer *>(const_cast<char *>(TokenizerName));

int createTokenizer(void *, const char **, int, Fts5Tokenizer **out)
{
    *out = Instance;
    return SQLITE_OK;
}

void deleteTokenizer(Fts5Tokenizer *) {}

fts5_api *ftsApi(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(stmt);
    }
    sqlite3_finalize(stmt);
    return api;
}

// lv_title_text(x): x as a title may hold it (TitleText). Written here rather than with SQL's
// replace(), whose text functions stop at the first NUL: the whole value is read by its length.
void titleTextFunction(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const int n = sqlite3_value_bytes(argv[0]);
    const QByteArray out = TitleText(QString::fromUtf8(text, n)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

int autoRegister(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    // A failure here must not stop the connection: the bank then reports the missing
    // tokenizer on the first write of a title, and registered() tells the data module.
    registerTokenizer(db);
    // Only the program's own statements may call it, never a bank file's schema.
    sqlite3_create_function_v2(db, "lv_title_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                               &titleTextFunction, nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Every program that links the bank's code registers the tokenizer before main(), so even a
// connection opened without going through install() has it.
[[maybe_unused]] const bool Installed = [] {
    install();
    return true;
}();

} // namespace

void install()
{
    // Adding the same entry again is a no-op for SQLite.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&autoRegister));
}

int registerTokenizer(sqlite3 *db)
{
    fts5_api *api = ftsApi(db);
    if (!api)
        return SQLITE_ERROR;
    void *user = nullptr;
    fts5_tokenizer found{};
    if (api->xFindTokenizer(api, TokenizerName, &user, &found) == SQLITE_OK)
        return SQLITE_OK;
    fts5_tokenizer t{&createTokenizer, &deleteTokenizer, &tokenize};
    return api->xCreateTokenizer(api, TokenizerName, nullptr, &t, nullptr);
}

bool registered(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    fts5_api *api = handle ? ftsApi(handle) : nullptr;
    if (!api)
        return false;
    void *user = nullptr;
    fts5_tokenizer found{};
    return api->xFindTokenizer(api, TokenizerName, &user, &found) == SQLITE_OK;
}

QStringList engineStatements(Engine engine)
{
    QStringList s;
    if (engine == Engine::SQLite) {
        // Written as SQLite keeps them in its schema (less IF NOT EXISTS), so that
        // trustOwnSchema() knows them again.
        // The positions of the bigrams let a fragment's bigrams be matched as a phrase, one after
        // the other, which is exactly "the title contains the fragment": no title is read to check.
        s << QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS kx_question_ft using fts5(title, content='kx_question', "
                            "content_rowid='rowid', tokenize='lvbigram', detail='full')")
          << QStringLiteral("CREATE TRIGGER IF NOT EXISTS kx_question_ft_ins after insert on kx_question begin "
                            "insert into kx_question_ft(rowid,title) values(new.rowid,new.title); end")
          << QStringLiteral("CREATE TRIGGER IF NOT EXISTS kx_question_ft_del after delete on kx_question begin "
                            "insert into kx_question_ft(kx_question_ft,rowid,title) values('delete',old.rowid,old.title); end")
          << QStringLiteral("CREATE TRIGGER IF NOT EXISTS kx_question_ft_upd after update of title on kx_question begin "
                            "insert into kx_question_ft(kx_question_ft,rowid,title) values('delete',old.rowid,old.title); "
                            "insert into kx_question_ft(rowid,title) values(new.rowid,new.title); end")
          << QStringLiteral("insert into kx_question_ft(kx_question_ft) values('rebuild')");
    } else {
        s << QStringLiteral("create or replace function lv_bigrams(t text) returns text[] language sql immutable strict "
                            "parallel safe as $$select array(select distinct substr(t, i, 2) "
                            "from generate_series(1, char_length(t) - 1) as g(i))$$")
          << QStringLiteral("create index if not exists ix_question_title_bigrams on kx_question using gin (lv_bigrams(title))")
          << QStringLiteral("create index if not exists ix_catalog_bh_prefix on kx_catalog(bh text_pattern_ops)");
    }
    return s;
}

namespace {

// The statement trigger that adds the pairs of the questions in its transition table, counted
// with the sign given (added or removed), then merges those pairs' rows where they have piled up.
QString pairsKeptBy(const QString &function, const QString &table, const QString &sign)
{
    return QStringLiteral("create or replace function %1() returns trigger language plpgsql as $$\n"
                          "declare touched text[];\n"
                          "begin\n"
                          "  with d as (insert into kx_question_pairs(pair, sta, n)\n"
                          "             select b, sta, %3count(*) from %2, unnest(lv_bigrams(title)) b group by b, sta returning pair)\n"
                          "  select array_agg(distinct pair) into touched from d;\n"
                          "  perform lv_question_pairs_merge(touched);\n"
                          "  return null;\n"
                          "end $$")
        .arg(function, table, sign);
}

} // namespace

QStringList pairCountStatements()
{
    // Every statement that adds or removes questions adds, for each pair of their titles, one row
    // per state with how many of its questions hold the pair (negative for removals); a row's
    // title or state change adds the difference. Nothing is ever updated in place, so saves
    // made at once never wait for each other here. Sums stay exact under every snapshot, since
    // the rows come and go with the transactions that change the questions.
    //
    // A pair's rows are merged into one per state by the next statement that adds or removes
    // questions holding it once they pass eight; rows another merge holds are left to it (skip
    // locked), so merges never wait either.
    const QString fill = QStringLiteral("insert into kx_question_pairs(pair, sta, n) select b, sta, count(*) "
                                        "from kx_question, unnest(lv_bigrams(title)) b group by b, sta");
    QStringList s;
    s << QStringLiteral("create table if not exists kx_question_pairs(pair text not null, sta varchar(50), n integer not null)")
      << QStringLiteral("create index if not exists ix_question_pairs on kx_question_pairs(pair, sta) include (n)")
      << QStringLiteral("create or replace function lv_question_pairs_merge(touched text[]) returns void language plpgsql as $$\n"
                        "declare p text;\n"
                        "begin\n"
                        "  for p in select k.pair from kx_question_pairs k where k.pair = any(touched)\n"
                        "           group by k.pair having count(*) > 8 order by count(*) desc, k.pair limit 16 loop\n"
                        "    with gone as (delete from kx_question_pairs where ctid = any(array(\n"
                        "                    select ctid from kx_question_pairs where pair = p for update skip locked))\n"
                        "                  returning sta, n)\n"
                        "    insert into kx_question_pairs(pair, sta, n) select p, sta, sum(n) from gone group by sta having sum(n) <> 0;\n"
                        "  end loop;\n"
                        "end $$")
      << pairsKeptBy(QStringLiteral("lv_question_pairs_added"), QStringLiteral("lv_added"), QString())
      << pairsKeptBy(QStringLiteral("lv_question_pairs_removed"), QStringLiteral("lv_removed"), QStringLiteral("-"))
      << QStringLiteral("create or replace function lv_question_pairs_changed() returns trigger language plpgsql as $$\n"
                        "begin\n"
                        "  insert into kx_question_pairs(pair, sta, n)\n"
                        "    select b, s, sum(d) from (select b, old.sta as s, -1 as d from unnest(lv_bigrams(old.title)) b\n"
                        "                              union all select b, new.sta, 1 from unnest(lv_bigrams(new.title)) b) x\n"
                        "    group by b, s having sum(d) <> 0;\n"
                        "  return null;\n"
                        "end $$")
      << QStringLiteral("create or replace function lv_question_pairs_cleared() returns trigger language plpgsql as $$\n"
                        "begin\n"
                        "  truncate kx_question_pairs;\n"
                        "  return null;\n"
                        "end $$");
    s << suspendStatements(Engine::Postgres);
    // Only a change of title or state touches the counts: the many updates of other columns
    // (use counts, compare flags) never run the trigger.
    s << QStringLiteral("create trigger kx_question_pairs_added after insert on kx_question referencing new table as lv_added "
                        "for each statement execute function lv_question_pairs_added()")
      << QStringLiteral("create trigger kx_question_pairs_removed after delete on kx_question referencing old table as lv_removed "
                        "for each statement execute function lv_question_pairs_removed()")
      << QStringLiteral("create trigger kx_question_pairs_changed after update of title, sta on kx_question for each row "
                        "when (old.title is distinct from new.title or old.sta is distinct from new.sta) "
                        "execute function lv_question_pairs_changed()")
      << QStringLiteral("create trigger kx_question_pairs_cleared after truncate on kx_question "
                        "for each statement execute function lv_question_pairs_cleared()")
      << QStringLiteral("truncate kx_question_pairs") << fill;
    return s;
}

QString pairCountSql(bool inState)
{
    return QStringLiteral("select coalesce(sum(n), 0) from kx_question_pairs where pair=:titlepair")
        + (inState ? QStringLiteral(" and sta=:sta") : QString());
}

QStringList commonStatements()
{
    // The subtree filter counts from the index alone; the teacher filter has an index of its own,
    // which answers it with the kind, level and state beside it, and gives those questions newest
    // first, a page at a time.
    return {QStringLiteral("create index if not exists ix_question_catalog_sta on kx_question(catalogid, sta)"), writerIndexStatement()};
}

QString writerIndexStatement()
{
    return QStringLiteral("create index if not exists ix_question_writer on kx_question(writer, kind, qlevel, sta, lrsj, gid)");
}

namespace {

// One schema object as SQLite keeps it: type, name, table and statement.
QString objectKey(const QSqlQuery &q)
{
    return q.value(0).toString() + u'\x1f' + q.value(1).toString() + u'\x1f' + q.value(2).toString() + u'\x1f'
        + q.value(3).toString();
}

struct OwnObjects
{
    QStringList tables;  // the FTS5 table and the tables FTS5 keeps it in
    QSet<QString> keys;  // every object of the index (objectKey)
};

// The title index's objects exactly as SQLite makes them from the program's statements: made once
// on a private in-memory database and read back, so that nothing is spelled out by hand.
const OwnObjects &ownObjects()
{
    static const OwnObjects objects = [] {
        OwnObjects result;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return result;
        }
        registerTokenizer(db);
        sqlite3_exec(db, "create table kx_question(gid varchar(50) primary key, title text)", nullptr, nullptr, nullptr);
        for (const QString &sql : engineStatements(Engine::SQLite))
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "select type, name, tbl_name, coalesce(sql,'') from sqlite_master "
                                   "where name glob 'kx_question_ft*' order by rowid", -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                QStringList parts;
                for (int i = 0; i < 4; ++i)
                    parts << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
                result.keys.insert(parts.join(u'\x1f'));
                if (parts.at(0) == QStringLiteral("table"))
                    result.tables << parts.at(1);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }();
    return objects;
}

} // namespace

QStringList tables()
{
    return ownObjects().tables;
}

bool trustOwnSchema(const QSqlDatabase &db)
{
    const OwnObjects &ours = ownObjects();
    if (ours.tables.isEmpty())
        return false;
    // Every trigger, view and virtual table, and everything made on the index's tables (their
    // statements, indexes and triggers), must be the program's own, verbatim: a trusted schema
    // lets its triggers run what they like, and the index's tables are read as FTS5 wrote them.
    QStringList names;
    for (const QString &t : ours.tables)
        names << u'\'' + t + u'\'';
    const QString list = names.join(u',');
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select type, name, tbl_name, coalesce(sql,'') from sqlite_master where type in ('trigger','view') "
                               "or (type='table' and lower(sql) glob 'create virtual*') or name in (%1) or tbl_name in (%1)")
                    .arg(list)))
        return false;
    bool any = false;
    while (q.next()) {
        if (!ours.keys.contains(objectKey(q)))
            return false;
        any = any || q.value(0).toString() == QStringLiteral("trigger");
    }
    return any && QSqlQuery(db).exec(QStringLiteral("PRAGMA trusted_schema=ON"));
}

bool exists(const QSqlDatabase &db, Engine engine)
{
    QSqlQuery q(db);
    const QString sql = engine == Engine::SQLite
        ? QStringLiteral("select count(*) from sqlite_master where type='table' and name='kx_question_ft'")
        : QStringLiteral("select count(*) from pg_indexes where schemaname=current_schema() "
                         "and indexname='ix_question_title_bigrams' and to_regclass('kx_question_pairs') is not null");
    return q.exec(sql) && q.next() && q.value(0).toInt() > 0;
}

QStringList suspendStatements(Engine engine)
{
    if (engine != Engine::SQLite)
        return {QStringLiteral("drop trigger if exists kx_question_pairs_added on kx_question"),
                QStringLiteral("drop trigger if exists kx_question_pairs_removed on kx_question"),
                QStringLiteral("drop trigger if exists kx_question_pairs_changed on kx_question"),
                QStringLiteral("drop trigger if exists kx_question_pairs_cleared on kx_question")};
    return {QStringLiteral("drop trigger if exists kx_question_ft_ins"), QStringLiteral("drop trigger if exists kx_question_ft_del"),
            QStringLiteral("drop trigger if exists kx_question_ft_upd")};
}

QStringList resumeStatements(Engine engine)
{
    // The triggers as created, then the index or the counts are made from every title once.
    return engine == Engine::SQLite ? engineStatements(engine) : pairCountStatements();
}

namespace {

// Run as they stand: the server prepares no DDL.
void runAll(TMainData &data, const QStringList &statements)
{
    for (const QString &sql : statements) {
        QSqlQuery q(data.db());
        if (!q.exec(sql))
            throw DbError::from(q.lastError(), sql);
    }
}

} // namespace

void replacingQuestions(TMainData &data, const std::function<void()> &work)
{
    // Only the owner of the questions' table may take its triggers off; a teacher's or
    // administrator's own server login does the work with the triggers keeping the counts.
    const bool indexed = exists(data.db(), data.engine())
        && (data.engine() == Engine::SQLite
            || data.scalar(QStringLiteral("select pg_has_role(current_user, relowner, 'usage') from pg_class "
                                          "where oid = 'kx_question'::regclass"))
                   .toBool());
    if (indexed)
        runAll(data, suspendStatements(data.engine()));
    work();
    if (indexed)
        runAll(data, resumeStatements(data.engine()));
}

namespace {

// The characters of the fragment as code points; empty when it holds a broken surrogate pair
// or a NUL, which the index cannot stand for (the LIKE alone answers those).
QList<char32_t> codePoints(const QString &fragment)
{
    QList<char32_t> out;
    for (qsizetype i = 0; i < fragment.size(); ++i) {
        const QChar c = fragment.at(i);
        if (c.isHighSurrogate() && i + 1 < fragment.size() && fragment.at(i + 1).isLowSurrogate()) {
            out << QChar::surrogateToUcs4(c, fragment.at(i + 1));
            ++i;
        } else if (c.isSurrogate() || c.unicode() == 0) {
            return {};
        } else {
            out << c.unicode();
        }
    }
    return out;
}

} // namespace

bool serves(const QString &fragment)
{
    return codePoints(fragment).size() >= 2;
}

bool isPair(const QString &fragment)
{
    return codePoints(fragment).size() == 2;
}

QStringList bigrams(const QString &fragment)
{
    const QList<char32_t> chars = codePoints(fragment);
    QStringList out;
    QSet<QString> seen;
    for (qsizetype i = 0; i + 1 < chars.size(); ++i) {
        const QString pair = QString::fromUcs4(chars.constData() + i, 2);
        if (!seen.contains(pair)) {
            seen.insert(pair);
            out << pair;
        }
    }
    return out;
}

QString ftsQuery(const QString &fragment)
{
    // One quoted string is one phrase: FTS5 splits it with the tokenizer into the fragment's
    // bigrams at consecutive positions, and only a doubled quote means anything inside it.
    QString text = fragment;
    return u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace lv::SearchIndex
