/*
 * Builds the PostgreSQL setup that lets staff, students and a gate login share one bank, and wraps
 * the calls the program makes to it. statements() gives, in dependency order: a version table,
 * three group roles per database, helper functions that map a session's login to an account, and
 * security-definer functions through which a student starts, reads, answers and hands in attempts
 * and does practice. It then adds row-level security on three tables and the grants. session()
 * classifies the current login, and the other functions call the account and password functions
 * that the list created.
 */
#include "core/ServerRights.h"

#include "core/MainData.h"

#include <QSqlQuery>

namespace lv::ServerRights {
namespace {

// All SQL here is built from UTF-8 literals, so the Chinese error messages and judgement words
// inside the function bodies reach the server unchanged.
QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Every security-definer function names its schema and looks at pg_temp last, so a caller's
// temporary table can never stand in for a bank table.
const char *const Definer = " security definer set search_path = public, pg_temp ";

// Splices the security-definer clause between a function's signature and its body: head, then
// Definer, then the 'as $f$ ... $f$' part. Such a function runs with its owner's rights whoever
// calls it, so the checks in its body decide what a student may reach. Inside it, session_user
// rather than current_user names the caller.
QString definer(const char *head, const char *body)
{
    return s(head) + s(Definer) + s(body);
}

} // namespace

// Must give the same name as lv_group_role and the role-creating block: the first 50 characters of
// the database name, an underscore and the kind. Database 'bank' and kind 'staff' give
// 'bank_staff'. If either side changed its cut or separator, the program would look for roles the
// server never made.
QString groupRole(const QString &database, const QString &kind)
{
    return database.left(50) + u'_' + kind;
}

// Every statement can run again on a bank that already has it: roles are made only when missing,
// functions are replaced, and policies are dropped before being made. The order matters because an
// SQL function's body is checked when it is created, so each helper comes before the functions,
// policies and grants that name it.
QStringList statements()
{
    QStringList list;
    // The version table comes first because the grant block gives students and the gate select on
    // it. The next block makes the bank's staff, student and gate roles without login, each only
    // if pg_roles lacks it. Its inner handler swallows the duplicate errors that two setups racing
    // on one server can raise, leaving one role either way.
    list << s("create table if not exists kx_schemaversion (version integer not null)");
    // The groups live in the server, beside every bank of it: each bank has its own three.
    list << s("do $do$ declare k text; r text; begin "
              "foreach k in array array['staff','student','gate'] loop "
              "r := left(current_database(), 50) || '_' || k; "
              "begin "
              "if not exists (select 1 from pg_roles where rolname = r) then execute format('create role %I nologin', r); end if; "
              "exception when duplicate_object or unique_violation then null; "
              "end; "
              "end loop; end $do$");
    // Server twin of groupRole, marked stable because it reads current_database().
    list << s("create or replace function lv_group_role(kind text) returns text language sql stable "
              "as $f$ select left(current_database(), 50) || '_' || kind $f$");
    // An account's login role is 'lvu_' followed by the md5 hex of the database name, a slash and
    // the user id. The same id in two banks of one server therefore gives two roles, and the name
    // is 36 characters whatever the id holds. lv_me and lv_login_roles both find accounts through
    // it.
    list << s("create or replace function lv_account_role(userid text) returns text language sql stable "
              "as $f$ select 'lvu_' || md5(current_database() || '/' || userid) $f$");
    // Finds the account whose lv_account_role equals the session's login, computing the role for
    // each kx_user row. A login that is no account's role, such as the owner or the gate, gets
    // null, and every filter by lv_me then matches nothing. Ordering by id with limit 1 returns
    // one id even if several rows matched.
    list << definer("create or replace function lv_me() returns text language sql stable",
                    "as $f$ select id::text from kx_user where lv_account_role(id) = session_user order by id limit 1 $f$");
    // Attempts are tied to a student through kx_testxs.loginname, which holds the account's name,
    // so the attempt checks compare with this rather than with the id.
    list << definer("create or replace function lv_my_name() returns text language sql stable",
                    "as $f$ select name::text from kx_user where id = lv_me() $f$");
    // Staff means membership in the bank's staff group or in the role that owns kx_user, so the
    // bank's owner passes without being put in the group. Both tests use session_user, the login,
    // because inside this definer function current_user is its owner.
    list << definer("create or replace function lv_is_staff() returns boolean language sql stable",
                    "as $f$ select pg_has_role(session_user, lv_group_role('staff'), 'member') "
                    "or pg_has_role(session_user, (select relowner from pg_class where oid = 'public.kx_user'::regclass), 'member') $f$");
    // QString::trimmed's idea of white space, so the server judges as the program does.
    list << s("create or replace function lv_trim(t text) returns text language sql immutable "
              "as $f$ select btrim(coalesce(t, ''), E' \\t\\n\\r\\f\\u000B\\u0085\\u00A0\\u1680\\u2000\\u2001\\u2002\\u2003"
              "\\u2004\\u2005\\u2006\\u2007\\u2008\\u2009\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000') $f$");
    // Gives the login roles of every account called p_name whose role exists on the server,
    // ordered by account id. An account never given an identity is skipped, and an unknown name
    // gives no rows. It is granted to the gate as well as to staff and students, so a gate
    // connection can resolve a name to roles.
    list << definer("create or replace function lv_login_roles(p_name text) returns setof text language sql stable",
                    "as $f$ select lv_account_role(u.id) from kx_user u where u.name = p_name "
                    "and exists (select 1 from pg_roles r where r.rolname = lv_account_role(u.id)) order by u.id $f$");
    // Staff only (42501), and only for an existing account (P0002). The account's role is created
    // or altered with login and the password; format's %L writes a null as NULL, so an empty
    // password leaves the role with none. An account whose attr is '1' is kept in the student
    // group and taken out of the staff group, and any other attr does the reverse. Each revoke and
    // grant runs only when the membership check needs it, so calling twice changes nothing.
    list << definer("create or replace function lv_account_identity(p_id text, p_password text) returns void language plpgsql",
                    "as $f$ declare r text := lv_account_role(p_id); a text; "
                    "staff text := lv_group_role('staff'); student text := lv_group_role('student'); "
                    "keep text; drop_ text; begin "
                    "if not lv_is_staff() then raise exception '没有管理账号的权限' using errcode = '42501'; end if; "
                    "select coalesce(attr, '') into a from kx_user where id = p_id; "
                    "if not found then raise exception '账号不存在' using errcode = 'P0002'; end if; "
                    "if exists (select 1 from pg_roles where rolname = r) then "
                    "execute format('alter role %I with login inherit password %L', r, nullif(p_password, '')); "
                    "else execute format('create role %I with login inherit password %L', r, nullif(p_password, '')); end if; "
                    "if a = '1' then keep := student; drop_ := staff; else keep := staff; drop_ := student; end if; "
                    "if exists (select 1 from pg_auth_members m join pg_roles g on g.oid = m.roleid join pg_roles u on u.oid = m.member "
                    "where g.rolname = drop_ and u.rolname = r) then execute format('revoke %I from %I', drop_, r); end if; "
                    "if not exists (select 1 from pg_auth_members m join pg_roles g on g.oid = m.roleid join pg_roles u on u.oid = m.member "
                    "where g.rolname = keep and u.rolname = r) then execute format('grant %I to %I', keep, r); end if; "
                    "end $f$");
    // Staff only. Drops the account's login role if there is one, so it is harmless for an account
    // that never had an identity; the kx_user row is not touched here.
    list << definer("create or replace function lv_account_drop(p_id text) returns void language plpgsql",
                    "as $f$ begin "
                    "if not lv_is_staff() then raise exception '没有管理账号的权限' using errcode = '42501'; end if; "
                    "execute format('drop role if exists %I', lv_account_role(p_id)); "
                    "end $f$");
    // Changes the caller's own password in two places in one call: p_stored goes into his kx_user
    // row and p_password becomes his login role's password, so both commit or fail together. It
    // refuses with 42501 when the session maps to no account or the new password is empty.
    list << definer("create or replace function lv_own_password(p_stored text, p_password text) returns void language plpgsql",
                    "as $f$ declare me text := lv_me(); begin "
                    "if me is null or coalesce(p_password, '') = '' then raise exception '没有可修改密码的账号' using errcode = '42501'; end if; "
                    "update kx_user set pwd = p_stored where id = me; "
                    "execute format('alter role %I with password %L', session_user, p_password); "
                    "end $f$");
    // The check at the start of every attempt function: staff may touch any attempt, anyone else
    // only one whose loginname is his account name. A login with no account gets null from
    // lv_my_name, which equals nothing, so it passes only as staff.
    list << definer("create or replace function lv_attempt_mine(p_xsgid text) returns boolean language sql stable",
                    "as $f$ select lv_is_staff() or exists (select 1 from kx_testxs where gid = p_xsgid and loginname = lv_my_name()) $f$");
    // The end of a student's time as his test window counts it: a fixed-time test's end, or his
    // start and the duration of a come-any-time test (before his start, the last moment to start
    // it), and the extra minutes he was given (ewsj).
    list << definer("create or replace function lv_attempt_end(p_xsgid text) returns timestamp language sql stable",
                    "as $f$ select case when coalesce(t.tksfs, 1) <> 1 and x.kssj is not null "
                    "then x.kssj + interval '1 minute' * greatest(coalesce(t.tkssc, 0), 0) else t.tendtime end "
                    "+ interval '1 minute' * greatest(coalesce(x.ewsj, 0), 0) "
                    "from kx_testxs x join kx_testset t on t.gid = x.testid where x.gid = p_xsgid $f$");
    // An attempt takes nothing more from a student once his time is over (a minute's grace for the
    // hand-in at time-out of a workstation whose clock runs a little behind).
    list << definer("create or replace function lv_attempt_running(p_xsgid text) returns boolean language sql stable",
                    "as $f$ select exists (select 1 from kx_testxs x where x.gid = p_xsgid and x.isfinish = 1 "
                    "and localtimestamp(0) <= lv_attempt_end(p_xsgid) + interval '1 minute') $f$");
    // The keys of a test are shown from the moment no student can answer any more: its end, the
    // end of every attempt still open (extra minutes, a come-any-time start late in the window)
    // and the grace.
    list << definer("create or replace function lv_keys_from(p_testid text) returns timestamp language sql stable",
                    "as $f$ select greatest(t.tendtime, (select max(lv_attempt_end(x.gid) + case when coalesce(t.tksfs, 1) <> 1 "
                    "and x.kssj is null then interval '1 minute' * (greatest(coalesce(t.tkssc, 0), 0) "
                    "+ greatest(coalesce(x.ewsj, 0), 0)) else interval '0' end) from kx_testxs x "
                    "where x.testid = t.gid and x.isfinish = 1)) + interval '1 minute' "
                    "from kx_testset t where t.gid = p_testid $f$");
    // A permutation of the option letters A-F, a new one every call.
    list << s("create or replace function lv_option_order() returns text language sql volatile "
              "as $f$ select string_agg(l, '' order by random()) from unnest(array['A','B','C','D','E','F']) l $f$");
    // A student's times are the server's; staff (and the tests of the program itself) give theirs.
    // A test set to shuffle (sjsx) gives every student the questions of each section (a run of one
    // kind) in an order of his own: the places of a section are dealt out again among its questions;
    // and the options of every question in an order of his own (xxsx).
    list << definer("create or replace function lv_attempt_start(p_xsgid text, p_userid text, p_now timestamp) returns text "
                    "language plpgsql",
                    "as $f$ declare v_test text; v_paper text; v_now timestamp; v_lrr text; v_shuffle boolean; begin "
                    "if not lv_attempt_mine(p_xsgid) then raise exception '这不是您的考试' using errcode = '42501'; end if; "
                    "if lv_is_staff() then v_now := p_now; v_lrr := p_userid; else v_now := localtimestamp(0); v_lrr := lv_me(); "
                    "if not lv_attempt_running(p_xsgid) then raise exception '考试已经结束' using errcode = '42501'; end if; "
                    "if exists (select 1 from kx_testxs x join kx_testset t on t.gid = x.testid where x.gid = p_xsgid "
                    "and coalesce(t.tksfs, 1) = 1 and localtimestamp(0) < t.tbegintime - interval '10 seconds') then "
                    "raise exception '考试尚未开始' using errcode = '42501'; end if; end if; "
                    "select testid into v_test from kx_testxs where gid = p_xsgid; "
                    "select coalesce(sjsx, 0) <> 0 into v_shuffle from kx_testset where gid = v_test; "
                    "select examid into v_paper from kx_testexam where testid = v_test order by random() limit 1; "
                    "if v_paper is null then return ''; end if; "
                    "update kx_testxs set examid = v_paper, kssj = v_now where gid = p_xsgid and (examid is null or examid = ''); "
                    "if not found then return (select examid from kx_testxs where gid = p_xsgid); end if; "
                    "insert into kx_question_his(gid,qgid,catalogid,kind,qlevel,memo,title,question,\"analyse\",adx,adxt,apd,awbjq,awb,"
                    "hisadx,hisadxt,hisapd,hisawbjq,isright,lrsj,lrr,testxsid,examid,testid,sort1,awbsum,xxsx) "
                    "with b as (select q.gid, q.kind, e.sort1, row_number() over (order by e.sort1, e.gid) as pos, "
                    "case when lag(q.kind) over (order by e.sort1, e.gid) is not distinct from q.kind then 0 else 1 end as brk "
                    "from kx_question q join kx_examquestion e on e.questionid = q.gid where e.examid = v_paper), "
                    "c as (select b.*, sum(brk) over (order by pos) as sect from b), "
                    "r as (select c.*, row_number() over (partition by sect order by pos) as place, "
                    "row_number() over (partition by sect order by case when coalesce(v_shuffle, false) then random() else 0 end, pos) "
                    "as dealt from c) "
                    "select upper(replace(gen_random_uuid()::text, '-', '')),q.gid,q.catalogid,q.kind,q.qlevel,q.memo,q.title,"
                    "q.question,q.\"analyse\",q.adx,q.adxt,q.apd,q.awbjq,q.awb,'','','','','',v_now,v_lrr,p_xsgid,v_paper,v_test,"
                    "p.sort1,q.answerkeyword,case when coalesce(v_shuffle, false) then lv_option_order() end from r a join r p on p.sect = a.sect and p.place = a.dealt "
                    "join kx_question q on q.gid = a.gid; "
                    "return v_paper; end $f$");
    // The rows of an attempt. A student gets his own without keys, analyses, judgements and scores
    // while it is open or waiting; once graded he sees his scores and the grader's comments, and
    // the keys from the test's end on.
    list << definer("create or replace function lv_attempt_rows(p_xsgid text) returns table(gid text, kind text, title text, "
                    "question bytea, \"analyse\" bytea, adx text, adxt text, apd text, awbjq text, awb bytea, hisadx text, "
                    "hisadxt text, hisapd text, hisawbjq text, hisawb bytea, isright text, score1 numeric, score2 numeric, "
                    "catalogid text, qlevel text, sort1 integer, pjyj text, xxsx text) language plpgsql stable",
                    "as $f$ #variable_conflict use_column\n declare v_staff boolean := lv_is_staff(); v_scores boolean; "
                    "v_keys boolean; begin "
                    "if not lv_attempt_mine(p_xsgid) then raise exception '这不是您的考试' using errcode = '42501'; end if; "
                    "select v_staff or (x.isfinish = 0 and x.ispj = 0), "
                    "v_staff or (x.isfinish = 0 and x.ispj = 0 and localtimestamp(0) >= lv_keys_from(x.testid)) "
                    "into v_scores, v_keys from kx_testxs x where x.gid = p_xsgid; "
                    "v_scores := coalesce(v_scores, v_staff); v_keys := coalesce(v_keys, v_staff); "
                    "return query select h.gid::text, h.kind::text, h.title::text, h.question, "
                    "case when v_keys then h.\"analyse\" end, case when v_keys then h.adx::text end, "
                    "case when v_keys then h.adxt::text end, case when v_keys then h.apd::text end, "
                    "case when v_keys then h.awbjq::text end, case when v_keys then h.awb end, "
                    "h.hisadx::text, h.hisadxt::text, h.hisapd::text, h.hisawbjq::text, h.hisawb, "
                    "case when v_scores then h.isright::text end, case when v_scores then h.score1 end, "
                    "case when v_scores then h.score2 end, h.catalogid::text, h.qlevel::text, h.sort1, "
                    "case when v_scores then h.pjyj::text end, h.xxsx::text "
                    "from kx_question_his h where h.testxsid = p_xsgid order by h.sort1, h.gid; end $f$");
    // Saves one answer of an open attempt and judges it from the key on the server. A student's
    // base kind and full score are read from the bank; staff give the values their window shows.
    // Returns the rows saved: 1, 0 when the attempt was handed in, -1 when the student's time is over.
    // Answers come in the question's own letters, whatever order of the options the student saw.
    list << definer("create or replace function lv_answer_save(p_gid text, p_xsgid text, p_hisadx text, p_hisadxt text, "
                    "p_hisapd text, p_hisawbjq text, p_hisawb bytea, p_summary text, p_base integer, p_full integer) "
                    "returns integer language plpgsql",
                    "as $f$ declare v_base integer; v_full integer; v_key text; v_answer text; v_right boolean; n integer; begin "
                    "if not lv_attempt_mine(p_xsgid) then raise exception '这不是您的考试' using errcode = '42501'; end if; "
                    "if lv_is_staff() then v_base := p_base; v_full := p_full; else "
                    "select case when btrim(k.kind) ~ '^[0-9]{1,6}$' then btrim(k.kind)::integer else 0 end into v_base "
                    "from kx_question_his h join kx_questionkind k on k.id = h.kind where h.gid = p_gid; "
                    "select coalesce((select s.fz from kx_question_his h join kx_examscore s on s.exid = h.examid and s.kind = h.kind "
                    "where h.gid = p_gid order by s.sort1, s.gid limit 1), 0) into v_full; "
                    "if not lv_attempt_running(p_xsgid) then "
                    "return case when exists (select 1 from kx_testxs x where x.gid = p_xsgid and x.isfinish = 1) then -1 else 0 end; "
                    "end if; end if; "
                    "v_base := coalesce(v_base, 0); "
                    "select case v_base when 1 then h.adx when 2 then h.adxt when 3 then h.apd when 4 then h.awbjq end into v_key "
                    "from kx_question_his h where h.gid = p_gid; "
                    "v_answer := case v_base when 1 then p_hisadx when 2 then p_hisadxt when 3 then p_hisapd when 4 then p_hisawbjq end; "
                    "v_right := lv_trim(v_answer) = lv_trim(v_key); "
                    "update kx_question_his h set hisadx = p_hisadx, hisadxt = p_hisadxt, hisapd = p_hisapd, hisawbjq = p_hisawbjq, "
                    "hisawb = p_hisawb, "
                    "isright = case when v_base between 1 and 4 then case when v_right then '正确' else '错误' end "
                    "when v_base = 5 then '等待' else h.isright end, "
                    "hisawbsum = case when v_base between 1 and 4 then ' ' when v_base = 5 then p_summary else h.hisawbsum end, "
                    "score1 = case when v_base between 1 and 4 then case when v_right then v_full else 0 end else h.score1 end "
                    "where h.gid = p_gid and h.testxsid = p_xsgid "
                    "and exists (select 1 from kx_testxs x where x.gid = p_xsgid and x.isfinish = 1); "
                    "get diagnostics n = row_count; return n; end $f$");
    // A student's hand-in after his time (a workstation that slept through it) closes the attempt
    // with the answers saved in time, at the end of his time.
    list << definer("create or replace function lv_attempt_handin(p_xsgid text, p_now timestamp) returns void language plpgsql",
                    "as $f$ begin "
                    "if not lv_attempt_mine(p_xsgid) then raise exception '这不是您的考试' using errcode = '42501'; end if; "
                    "update kx_testxs set isfinish = 0, jssj = case when lv_is_staff() then p_now "
                    "else least(localtimestamp(0), lv_attempt_end(p_xsgid)) end "
                    "where gid = p_xsgid and isfinish = 1; end $f$");

    // The kinds of a paper's questions, for its full score: to staff, and to a student who sat it.
    list << definer("create or replace function lv_paper_kinds(p_examid text) returns setof text language sql stable",
                    "as $f$ select q.kind::text from kx_examquestion e join kx_question q on q.gid = e.questionid "
                    "where e.examid = p_examid and (lv_is_staff() or exists (select 1 from kx_testxs x "
                    "where x.examid = p_examid and x.loginname = lv_my_name())) $f$");

    // The name of the teacher who graded one of the student's own attempts, for 成绩查询: the
    // account rows of others stay hidden from him (they hold password hashes), their names too.
    list << definer("create or replace function lv_grader_name(p_id text) returns text language sql stable",
                    "as $f$ select u.truename::text from kx_user u where u.id = p_id and (lv_is_staff() "
                    "or exists (select 1 from kx_testxs x where x.pjr = p_id and x.loginname = lv_my_name())) $f$");

    // Practice: the approved questions of the student's catalogs (or those of his practice he
    // answered wrongly and has not answered right since), their keys once a run ends, and his own
    // history. A question on a paper of a test he is still to sit or sitting stays out of his
    // practice until his time for it is over: practice would give him its key.
    list << definer("create or replace function lv_on_my_open_test(p_qgid text) returns boolean language sql stable",
                    "as $f$ select exists (select 1 from kx_testxs x join kx_testexam te on te.testid = x.testid "
                    "join kx_examquestion e on e.examid = te.examid where x.loginname = lv_my_name() "
                    "and e.questionid = p_qgid and lv_attempt_running(x.gid)) $f$");
    // A catalog is open to the caller when his account's isalldata is 0, or when one of his
    // kx_userdataright rows names the catalog itself or a catalog whose non-blank bh is a prefix
    // of its bh: a right on bh '01' opens bh '0103'. A blank bh is excluded because an empty
    // prefix would match every catalog. With no account, lv_me is null, isalldata falls back to 1
    // and no right matches, so nothing is open.
    list << definer("create or replace function lv_practice_visible(p_catalog text) returns boolean language sql stable",
                    "as $f$ select coalesce((select u.isalldata from kx_user u where u.id = lv_me()), 1) = 0 "
                    "or exists (select 1 from kx_userdataright r join kx_catalog g on g.id = r.did "
                    "left join kx_catalog c on c.id = p_catalog where r.fid = lv_me() and (g.id = p_catalog "
                    "or (btrim(coalesce(g.bh, '')) <> '' and left(c.bh, length(g.bh)) = g.bh))) $f$");
    // Lists approved questions (sta '0') that have a kind, are in catalogs open to the caller, and
    // are not on a paper of a test of his that lv_attempt_running still counts. An empty or null
    // filter means no filter, and p_catalog also takes every catalog whose bh starts with its bh.
    // With p_history, only questions he got wrong or partly right in practice, with no right
    // practice answer at the same time or later, remain. Key columns are never returned.
    list << definer("create or replace function lv_practice_questions(p_catalog text, p_kind text, p_level text, p_history boolean) "
                    "returns table(gid text, catalogid text, kind text, qlevel text, memo text, title text, question bytea) "
                    "language sql stable",
                    "as $f$ select q.gid::text, q.catalogid::text, q.kind::text, q.qlevel::text, q.memo::text, q.title::text, "
                    "q.question from kx_question q where q.sta = '0' and q.kind is not null and q.kind <> '' "
                    "and lv_practice_visible(q.catalogid) and not lv_on_my_open_test(q.gid) "
                    "and (coalesce(p_catalog, '') = '' or q.catalogid in (select c.id from kx_catalog c, kx_catalog p "
                    "where p.id = p_catalog and left(c.bh, length(p.bh)) = p.bh)) "
                    "and (coalesce(p_kind, '') = '' or q.kind = p_kind) and (coalesce(p_level, '') = '' or q.qlevel = p_level) "
                    "and (not p_history or q.gid in (select h.qgid from kx_question_his h where h.lrr = lv_me() "
                    "and coalesce(h.testxsid, '') = '' and h.isright in ('错误', '部分分') and not exists (select 1 "
                    "from kx_question_his r where r.lrr = h.lrr and r.qgid = h.qgid and coalesce(r.testxsid, '') = '' "
                    "and r.isright = '正确' and r.lrsj >= h.lrsj))) "
                    "order by q.lrsj desc, q.gid $f$");
    // Returns one question's key and analysis under the same approval, visibility and open-test
    // checks as lv_practice_questions, so no key reaches a student for a question his list would
    // hide. A hidden or unknown gid returns no row.
    list << definer("create or replace function lv_practice_key(p_gid text) returns table(adx text, adxt text, apd text, "
                    "awbjq text, awb bytea, \"analyse\" bytea) language sql stable",
                    "as $f$ select q.adx::text, q.adxt::text, q.apd::text, q.awbjq::text, q.awb, q.\"analyse\" from kx_question q "
                    "where q.gid = p_gid and q.sta = '0' and lv_practice_visible(q.catalogid) "
                    "and not lv_on_my_open_test(q.gid) $f$");
    // Files one practice answer as a kx_question_his row with id p_gid, copying the question and
    // its key from kx_question and stamping the server's time and lv_me() as lrr; the judgement
    // p_isright is the caller's. testxsid is not among the columns filled, and lv_practice_history
    // and lv_practice_remove treat rows with a null or empty testxsid as practice. Returns 1 when
    // filed, and 0 when the question is hidden, unapproved or on an open test, or the caller has
    // no account.
    list << definer("create or replace function lv_practice_file(p_gid text, p_qgid text, p_isright text, p_hisawb bytea, "
                    "p_hisawbjq text, p_hisadx text, p_hisadxt text, p_hisapd text) returns integer language plpgsql",
                    "as $f$ declare n integer; begin "
                    "insert into kx_question_his(gid,qgid,catalogid,kind,qlevel,memo,title,question,awb,\"analyse\",awbjq,adx,adxt,apd,"
                    "isright,hisawb,hisawbjq,hisadx,hisadxt,hisapd,lrsj,lrr) select p_gid,q.gid,q.catalogid,q.kind,q.qlevel,q.memo,"
                    "q.title,q.question,q.awb,q.\"analyse\",q.awbjq,q.adx,q.adxt,q.apd,p_isright,p_hisawb,p_hisawbjq,p_hisadx,p_hisadxt,"
                    "p_hisapd,localtimestamp(0),lv_me() from kx_question q where q.gid = p_qgid and q.sta = '0' "
                    "and lv_practice_visible(q.catalogid) and not lv_on_my_open_test(q.gid) and lv_me() is not null; "
                    "get diagnostics n = row_count; return n; end $f$");
    // The history: practice rows whole, the rows of his tests without keys, judgements and scores.
    list << definer("create or replace function lv_practice_history() returns table(gid text, kind text, title text, "
                    "question bytea, \"analyse\" bytea, adx text, adxt text, apd text, awbjq text, awb bytea, hisadx text, "
                    "hisadxt text, hisapd text, hisawbjq text, hisawb bytea, isright text, score1 numeric, score2 numeric, "
                    "catalogid text, qlevel text, sort1 integer, pjyj text) language sql stable",
                    "as $f$ select h.gid::text, h.kind::text, h.title::text, h.question, "
                    "case when p.practice then h.\"analyse\" end, case when p.practice then h.adx::text end, "
                    "case when p.practice then h.adxt::text end, case when p.practice then h.apd::text end, "
                    "case when p.practice then h.awbjq::text end, case when p.practice then h.awb end, "
                    "h.hisadx::text, h.hisadxt::text, h.hisapd::text, h.hisawbjq::text, h.hisawb, "
                    "case when p.practice then h.isright::text end, case when p.practice then h.score1 end, "
                    "case when p.practice then h.score2 end, h.catalogid::text, h.qlevel::text, h.sort1, null::text "
                    "from kx_question_his h, lateral (select coalesce(h.testxsid, '') = '' as practice) p "
                    "where h.lrr = lv_me() order by h.lrsj desc, h.gid $f$");
    // Deletes a row only if it is the caller's own practice row, so test answers and other
    // students' rows stay. Returns how many rows went, 0 when none matched.
    list << definer("create or replace function lv_practice_remove(p_gid text) returns integer language plpgsql",
                    "as $f$ declare n integer; begin "
                    "delete from kx_question_his where gid = p_gid and lrr = lv_me() and coalesce(testxsid, '') = ''; "
                    "get diagnostics n = row_count; return n; end $f$");

    // Rows of accounts and attempts: staff see all, a student his own.
    list << s("alter table kx_user enable row level security")
         << s("drop policy if exists lv_rows on kx_user")
         << s("create policy lv_rows on kx_user using ((select lv_is_staff()) or id = (select lv_me()))")
         << s("alter table kx_userdataright enable row level security")
         << s("drop policy if exists lv_rows on kx_userdataright")
         << s("create policy lv_rows on kx_userdataright using ((select lv_is_staff()) or fid = (select lv_me()))")
         << s("alter table kx_testxs enable row level security")
         << s("drop policy if exists lv_rows on kx_testxs")
         << s("create policy lv_rows on kx_testxs using ((select lv_is_staff()) or loginname = (select lv_my_name()))");

    // Staff get every right on all tables and sequences, and through default privileges on those
    // the role running this creates later. Students and the gate read a few setting tables;
    // students also read the tables their screens use and the listed kx_user columns, with the
    // policies above narrowing kx_user, kx_userdataright and kx_testxs to their own rows. Each
    // listed function loses public's default execute right and is granted to staff; students get
    // the subset they call. Unlisted helpers such as lv_group_role, lv_account_role and lv_trim
    // keep public's execute right.
    list << s("do $do$ declare staff text := lv_group_role('staff'); student text := lv_group_role('student'); "
              "gate text := lv_group_role('gate'); f text; begin "
              "execute format('grant usage on schema public to %I, %I, %I', staff, student, gate); "
              "execute format('grant select, insert, update, delete, truncate, references, trigger on all tables in schema public to %I', staff); "
              "execute format('grant usage, select, update on all sequences in schema public to %I', staff); "
              "execute format('alter default privileges in schema public grant all on tables to %I', staff); "
              "execute format('alter default privileges in schema public grant all on sequences to %I', staff); "
              "execute format('grant select on kx_schemaversion, kx_questionkind, kx_teacher, kx_sysset to %I, %I', student, gate); "
              "execute format('grant select on kx_role, kx_rolemenu, kx_catalog, kx_testset, kx_examscore, kx_userdataright, "
              "kx_testxs to %I', student); "
              "execute format('grant select (id, name, truename, pwd, roleid, approvenum, isalldata, attr) on kx_user to %I', student); "
              "foreach f in array array['lv_me()', 'lv_my_name()', 'lv_is_staff()', 'lv_login_roles(text)', "
              "'lv_account_identity(text,text)', 'lv_account_drop(text)', 'lv_own_password(text,text)', 'lv_attempt_mine(text)', "
              "'lv_attempt_end(text)', 'lv_attempt_running(text)', "
              "'lv_keys_from(text)', 'lv_paper_kinds(text)', 'lv_grader_name(text)', 'lv_option_order()', 'lv_attempt_start(text,text,timestamp)', 'lv_attempt_rows(text)', "
              "'lv_answer_save(text,text,text,text,text,text,bytea,text,integer,integer)', 'lv_attempt_handin(text,timestamp)', "
              "'lv_practice_visible(text)', 'lv_on_my_open_test(text)', 'lv_practice_questions(text,text,text,boolean)', 'lv_practice_key(text)', "
              "'lv_practice_file(text,text,text,bytea,text,text,text,text)', 'lv_practice_history()', 'lv_practice_remove(text)'] loop "
              "execute format('revoke all on function %s from public', f); "
              "execute format('grant execute on function %s to %I', f, staff); "
              "end loop; "
              "execute format('grant execute on function lv_me(), lv_my_name(), lv_is_staff(), lv_attempt_mine(text), "
              "lv_attempt_running(text), lv_keys_from(text), lv_paper_kinds(text), lv_grader_name(text), lv_own_password(text,text), "
              "lv_attempt_start(text,text,timestamp), lv_attempt_rows(text), "
              "lv_answer_save(text,text,text,text,text,text,bytea,text,integer,integer), lv_attempt_handin(text,timestamp), "
              "lv_practice_visible(text), lv_practice_questions(text,text,text,boolean), lv_practice_key(text), "
              "lv_practice_file(text,text,text,bytea,text,text,text,text), lv_practice_history(), lv_practice_remove(text) to %I', student); "
              "execute format('grant execute on function lv_login_roles(text) to %I, %I, %I', staff, student, gate); "
              "end $do$");
    return list;
}

// A local bank has no roles, so its user counts as owner. On a server, one query tests the login's
// membership in the role owning kx_user and then in the staff, student and gate groups. The first
// true in that order decides: an owner who also joins a group is still Owner, and a staff member
// who is also a student is Staff. A login in none of them, or no row, gives Unknown.
Session session(TMainData &data)
{
    if (!data.ServerMode)
        return Session::Owner;
    // pg_has_role with 'member' also counts membership held indirectly through other roles.
    QSqlQuery q = data.query(
        s("select pg_has_role(session_user, (select relowner from pg_class where oid = 'public.kx_user'::regclass), 'member'), "
          "pg_has_role(session_user, lv_group_role('staff'), 'member'), pg_has_role(session_user, lv_group_role('student'), 'member'), "
          "pg_has_role(session_user, lv_group_role('gate'), 'member')"));
    if (!q.next())
        return Session::Unknown;
    if (q.value(0).toBool())
        return Session::Owner;
    if (q.value(1).toBool())
        return Session::Staff;
    if (q.value(2).toBool())
        return Session::Student;
    if (q.value(3).toBool())
        return Session::Gate;
    return Session::Unknown;
}

// Returns the login roles for a user name, one per matching account that has a role, in the
// account-id order lv_login_roles gives; an unknown name gives an empty list.
QStringList loginRoles(TMainData &data, const QString &name)
{
    QStringList roles;
    QSqlQuery q = data.query(s("select lv_login_roles(:name)"), {{s("name"), name}});
    while (q.next())
        roles << q.value(0).toString();
    return roles;
}

// Does nothing on a local bank, where accounts have no login roles. On a server, the staff check,
// the account's existence and the group move all happen inside lv_account_identity, which raises
// an error rather than returning a result.
void setIdentity(TMainData &data, const QString &userId, const QString &password)
{
    if (data.ServerMode)
        data.query(s("select lv_account_identity(:id, :pwd)"), {{s("id"), userId}, {s("pwd"), password}});
}

// Server only, like setIdentity; lv_account_drop refuses non-staff callers and ignores an account
// that has no role.
void dropIdentity(TMainData &data, const QString &userId)
{
    if (data.ServerMode)
        data.query(s("select lv_account_drop(:id)"), {{s("id"), userId}});
}

// Has no ServerMode test of its own. lv_own_password refuses a session mapped to no account or an
// empty password, and it writes the stored value and the login password in the same call so the
// two cannot part.
void setOwnPassword(TMainData &data, const QString &stored, const QString &password)
{
    data.query(s("select lv_own_password(:stored, :pwd)"), {{s("stored"), stored}, {s("pwd"), password}});
}

} // namespace lv::ServerRights
