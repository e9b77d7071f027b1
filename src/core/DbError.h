#pragma once
#include <QSqlError>
#include <QString>

#include <stdexcept>

namespace lv {

// A failed database statement or connection. Messages show it as class name ":" text.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &text, const QString &className = QStringLiteral("EDatabaseError"));
    // The error of a failed statement or connection. It keeps the statement's text and writes
    // class, text and statement to the database log (category lorvane.db), so that a teacher's
    // "数据库保存出错" can be traced; bound values, passwords among them, are never written.
    static DbError from(const QSqlError &error, const QString &statement = {});

    // The text of a statement that gave up waiting for a row or table another workstation (or
    // program) holds, or ran past its time limit: nothing of the work was kept, and it can
    // simply be tried again.
    static const QString &inUseText();
    bool isInUse() const { return m_inUse; }
    // The statement that failed; empty for a connection or a refusal of the program's own.
    const QString &statement() const { return m_statement; }

    const QString &className() const { return m_class; }
    const QString &text() const { return m_text; }
    // context + class + ":" + text, the form every failure message takes.
    QString describe(const QString &context) const { return context + m_class + u':' + m_text; }

private:
    QString m_class;
    QString m_text;
    bool m_inUse = false;
    QString m_statement;
};

} // namespace lv
