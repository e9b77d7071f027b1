#pragma once
// LibreOffice headless, through which suites read back the documents and spreadsheets the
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

// Runs `soffice --headless --convert-to format --outdir work files...` with its profile and HOME
// inside work; true when it ends well. Its output lands in *output either way.
inline bool convertWithOffice(const QString &format, const QStringList &files, const QString &work, QString *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), work);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(sofficePath(), QStringList{QStringLiteral("-env:UserInstallation=file://") + work + QStringLiteral("/profile"),
                                       QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                                       QStringLiteral("--outdir"), work}
                               + files);
    if (!p.waitForStarted() || !p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace fx
