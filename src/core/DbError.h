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
    static DbError from(const QSqlError &error, const QString &statement = {});

    // The text of a statement that gave up waiting for a row or table another workstation (or
    // program) holds, or ran past its time limit: nothing of the work was kept, and it can
    // simply be tried again.
    static const QString &inUseText();
    bool isInUse() const { return m_inUse; }

    const QString &className() const { return m_class; }
    const QString &text() const { return m_text; }
    // context + class + ":" + text, the form every failure message takes.
    QString describe(const QString &context) const { return context + m_class + u':' + m_text; }

private:
    QString m_class;
    QString m_text;
    bool m_inUse = false;
};

} // namespace lv
