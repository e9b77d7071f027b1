#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace lv {

class TMainData;

// The rights a server bank keeps by itself, whatever program connects to it.
//
// Every account has a server login of its own (named from the bank and the account id), whose
// password is the account's password: the server checks it when the program connects. The logins
// belong to one of three groups of the bank:
//   <bank>_staff    teachers and administrators: every table, as the menu rights allow;
//   <bank>_student  students (accounts of the student import): the lists the program reads at
//                   start-up, their own account, attempts and scores, and the attempt functions
//                   below; no question, key, answer row or other student's row;
//   <bank>_gate     the login a workstation holds: the start-up lists and the look-up of
//                   the server logins of a login name, nothing else.
// A student reaches the questions of his attempt only through security-definer functions that
// check the attempt is his, hand out no key, analysis, judgement or score before it is graded (and
// no key before the test has ended), take answers only while the attempt is open, and judge each
// answer on the server from the keys it alone reads.
// The statements are run again, in their present form, after the steps of every upgrade.
namespace ServerRights {

// The statements that set the groups, privileges, row policies and functions up (PostgreSQL).
QStringList statements();

// The group of a bank ("staff", "student", "gate") as the server names it.
QString groupRole(const QString &database, const QString &kind);

enum class Session { Owner, Staff, Student, Gate, Unknown };
// What the data module's connection may do.
Session session(TMainData &data);

// The server logins that belong to the accounts of a login name.
QStringList loginRoles(TMainData &data, const QString &name);

// Gives an account its server login with this password, or its new password, inside the caller's
// transaction (server mode only; nothing in local mode). Throws DbError.
void setIdentity(TMainData &data, const QString &userId, const QString &password);
// Removes an account's server login (server mode only). Throws DbError.
void dropIdentity(TMainData &data, const QString &userId);
// The logged-in account's own new password: its stored form and its server login. Throws DbError.
void setOwnPassword(TMainData &data, const QString &stored, const QString &password);

} // namespace ServerRights
} // namespace lv
