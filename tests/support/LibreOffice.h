#pragma once
// Other programs, LibreOffice headless above all, through which suites read back the documents and spreadsheets the
// program writes, as a teacher's office suite would open them, and pandoc, which writes the Word documents teachers
// bring.
#include <QFile>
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

// A Word document written by pandoc from Markdown in the folder work (pictures named in it are
// read from there): the .docx a teacher's worksheet is. The path written, or empty.
inline QString wordFromMarkdown(const QString &work, const QString &name, const QString &markdown)
{
    const QString source = work + u'/' + name + QStringLiteral(".md");
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(markdown.toUtf8()) < 0)
        return {};
    file.close();
    const QString docx = work + u'/' + name + QStringLiteral(".docx");
    QProcess pandoc;
    pandoc.setWorkingDirectory(work);
    pandoc.start(QStringLiteral("pandoc"), {QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-o"), docx, source});
    if (!pandoc.waitForFinished(60000) || pandoc.exitStatus() != QProcess::NormalExit || pandoc.exitCode() != 0)
        return {};
    return docx;
}

} // namespace fx
