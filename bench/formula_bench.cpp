// Formulas and Word documents: typesetting cold (helper started) and warm, a 100-question paper
// with formulas written as RTF (pictures: first, again, after a restart) and PDF (vectors)
// beside the same paper without, and opening a 20-page .docx.
#include "core/documents/Formula.h"
#include "core/documents/RichDocument.h"
#include "core/documents/RtfWriter.h"
#include "core/documents/WordDocument.h"
#include "papers/documents/PaperDocuments.h"

#include <QBuffer>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

using namespace lv;

namespace {

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readLine() : QByteArray("?\n");
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("LV_FORMULA_CACHE", dir.filePath(QStringLiteral("cache")).toLocal8Bit());
    QElapsedTimer t;
    const auto ms = [&t] { return t.nsecsElapsed() / 1e6; };

    std::printf("load average at the start: %s", loadAverage().constData());
    t.start();
    Formulas::picture({QStringLiteral("x^2-5x+6=0"), false}, 2.0);
    std::printf("first formula, helper cold:        %8.1f ms\n", ms());
    const int n = 40;
    t.restart();
    for (int i = 0; i < n; ++i)
        Formulas::picture({QStringLiteral("\\frac{%1}{x+%2}+\\sqrt{%1}").arg(i).arg(i + 1), false}, 2.0);
    const double warm = ms() / n;
    std::printf("new formula, helper warm:          %8.2f ms each\n", warm);
    {
        QList<Formula> batch;
        for (int i = 0; i < n; ++i)
            batch.append({QStringLiteral("\\sqrt[%1]{y_{%2}}-\\frac{1}{%1}").arg(i + 2).arg(i), false});
        t.restart();
        FormulaRenderer::instance().prepare(batch);
        std::printf("new formulas typeset together:     %8.2f ms each (%.1fx faster than one by one)\n", ms() / n,
                    warm / (ms() / n));
    }
    t.restart();
    for (int i = 0; i < n; ++i)
        Formulas::picture({QStringLiteral("\\frac{%1}{x+%2}+\\sqrt{%1}").arg(i).arg(i + 1), false}, 2.0);
    std::printf("cached formula (picture drawn):    %8.2f ms each (%.1fx faster than warm)\n", ms() / n, warm / (ms() / n));

    // 100 questions, each with two formulas, beside the same text without them.
    QTextDocument with, without;
    QTextCursor a(&with), b(&without);
    for (int i = 1; i <= 100; ++i) {
        const QString text = QStringLiteral("%1、解方程并化简下列各式，写出过程。").arg(i);
        a.insertText(text);
        Formulas::insert(a, {QStringLiteral("x^2-%1x+6=0").arg(i), false});
        Formulas::insert(a, {QStringLiteral("\\frac{a_{%1}}{b}").arg(i), true});
        a.insertBlock();
        b.insertText(text + QStringLiteral(" x^2-5x+6=0  a/b"));
        b.insertBlock();
    }
    // The print pictures (300 dpi) of the first paper are drawn from the typeset formulas; the
    // next paper takes them from memory, a program started again from the disk cache.
    const auto rtf = [&](const QTextDocument &doc) {
        t.restart();
        RtfWriter::toRtf(doc);
        return ms();
    };
    const auto pdf = [&](const QTextDocument &doc) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        t.restart();
        WritePaperPdf(doc, &out);
        return ms();
    };
    const double rtfWithout = rtf(without);
    const double rtfFirst = rtf(with);
    const double rtfWarm = rtf(with);
    FormulaRenderer::instance().clearMemory();
    const double rtfDisk = rtf(with);
    std::printf("100-question paper RTF without formulas: %.0f ms; with 200 formulas: first %.0f ms (%.1fx), "
                "again %.0f ms (%.1fx), program restarted %.0f ms (%.1fx)\n",
                rtfWithout, rtfFirst, rtfFirst / qMax(0.5, rtfWithout), rtfWarm, rtfWarm / qMax(0.5, rtfWithout), rtfDisk,
                rtfDisk / qMax(0.5, rtfWithout));
    const double pdfWithout = pdf(without);
    const double pdfWarm = pdf(with);
    FormulaRenderer::instance().clearMemory();
    const double pdfDisk = pdf(with);
    std::printf("100-question paper PDF without formulas: %.0f ms; with 200 formulas: %.0f ms (%.1fx), "
                "program restarted %.0f ms (%.1fx)\n",
                pdfWithout, pdfWarm, pdfWarm / pdfWithout, pdfDisk, pdfDisk / pdfWithout);

    // A 20-page worksheet: 100 questions with formulas, options and answers.
    QString md;
    for (int i = 1; i <= 100; ++i)
        md += QStringLiteral("%1. 已知 $x_{%1}^2+y^2=%1$，求 $\\frac{x}{y}$ 的值（ ）\n\n    A. 1 B. 2 C. 3 D. 4\n\n    答案：B\n\n    解析：由题意可得结论，详见课本第%1页的例题与推导过程。\n\n").arg(i);
    QFile file(dir.filePath(QStringLiteral("sheet.md")));
    file.open(QIODevice::WriteOnly);
    file.write(md.toUtf8());
    file.close();
    const QString docx = dir.filePath(QStringLiteral("sheet.docx"));
    QProcess::execute(QStringLiteral("pandoc"), {file.fileName(), QStringLiteral("-o"), docx});
    // Where the time goes: pandoc by itself, then the whole opening with the typesetter cold
    // (started with the opening, no formula kept) and with the formulas kept.
    t.restart();
    QProcess::execute(QStringLiteral("pandoc"), {QStringLiteral("--from=docx"), QStringLiteral("--to=html"),
                                                 QStringLiteral("--mathjax"), QStringLiteral("--wrap=none"), docx,
                                                 QStringLiteral("-o"), dir.filePath(QStringLiteral("sheet.html"))});
    const double pandocMs = ms();
    std::printf("20-page .docx: pandoc by itself %.0f ms\n", pandocMs);
    for (const bool cold : {true, false}) {
        if (cold) {
            FormulaRenderer::instance().stop();
            FormulaRenderer::instance().clearMemory();
            QDir(dir.filePath(QStringLiteral("cache"))).removeRecursively();
        }
        QTextDocument doc;
        QTextCursor c(&doc);
        QString error;
        t.restart();
        const bool ok = WordDocument::read(docx, c, &error);
        const double total = ms();
        std::printf("20-page .docx (100 questions, 200 formulas), typesetter %s: %.0f ms (%.1fx pandoc by itself) %s\n",
                    cold ? "cold" : "warm", total, total / pandocMs, ok ? "" : qPrintable(error));
    }
    std::printf("load average at the end: %s", loadAverage().constData());
    return 0;
}
