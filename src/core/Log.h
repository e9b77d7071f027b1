#pragma once
#include <QLoggingCategory>
#include <QString>

namespace lv {

// Failed database statements: class, message and the statement text, never bound values.
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
// The program directory's files: modes narrowed, engine links that could not be made.
Q_DECLARE_LOGGING_CATEGORY(lcFiles)

// The program's log file: what the program's own categories (lorvane.*) report is appended to
// it, one line each with the time, and the file is rotated when it grows past maxBytes (the
// previous files kept as .1 ... .keep). Messages still reach the handler that was installed
// before. A file that cannot be written loses the line, never the program.
class LogFile
{
public:
    // <program dir>/log/lorvane.log
    static QString defaultPath();
    static void install(const QString &path = defaultPath(), qint64 maxBytes = 1024 * 1024, int keep = 3);
    // Restores the previous handler.
    static void uninstall();
};

} // namespace lv
