#pragma once
// Other programs, LibreOffice headless above all, through which suites read back the documents and spreadsheets the
// program writes, as a teacher's office suite would open them.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace fx {

inline QString sofficePath()
{
    return QStandardPaths::findExecutable(QStringLiteral("soffice"));
}

// Runs a program with HOME set to home; true when it ends well. Its output lands in *output.
inline bool runProgram(const QString &program, const QStringList &args, const QString &home, QString *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// `soffice --headless --convert-to format --outdir work files...` with its profile and HOME inside work.
inline bool convertWithOffice(const QString &format, const QStringList &files, const QString &work, QString *output)
{
    return runProgram(sofficePath(),
                      QStringList{QStringLiteral("-env:UserInstallation=file://") + work + QStringLiteral("/profile"),
                                  QStringLiteral("--headless"), QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), work}
                          + files,
                      work, output);
}

} // namespace fx
