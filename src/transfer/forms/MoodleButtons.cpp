/*
 * Runs the export and import flows behind the exchange buttons that makeMoodleButtons builds.
 * Export collects the gids of the filter's query, asks for a path and writes the file through
 * ExchangeTransfer::exportToFile under a wait cursor. Import asks for a file and settles its
 * format. It then reads the file into a plan while TeX is typeset under a LongTask progress
 * dialog, and shows the preview. Only after the preview is accepted are the ticked rows imported
 * into the chosen catalog, and showImportReport then shows the outcome and offers the problem list
 * as CSV.
 */
#include "transfer/forms/MoodleButtons.h"

#include "core/Clock.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LongTask.h"
#include "transfer/documents/ExchangeFormulas.h"
#include "transfer/forms/ExchangePreviewDialog.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>

namespace lv {
namespace {

const QString XmlFilter = QStringLiteral("Moodle XML (*.xml)");
const QString TextFilter = QStringLiteral("GIFT/Aiken (*.txt *.gift)");

struct FormatFile
{
    QString caption;
    QString filter;
    QString extension;
};

// MoodleXml, and any value not listed, leaves the switch and gets the XML caption, filter and
// extension.
FormatFile fileOf(ExchangeFormat format)
{
    switch (format) {
    case ExchangeFormat::Gift: return {QStringLiteral("导出GIFT"), QStringLiteral("GIFT (*.gift *.txt)"), QStringLiteral(".gift")};
    case ExchangeFormat::Aiken: return {QStringLiteral("导出Aiken"), QStringLiteral("Aiken (*.txt)"), QStringLiteral(".txt")};
    case ExchangeFormat::MoodleXml: break;
    }
    return {QStringLiteral("导出Moodle XML"), XmlFilter, QStringLiteral(".xml")};
}

// GIFT keeps its answers in braces; an Aiken file has none outside its texts' own words.
ExchangeFormat textFormatOf(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened is taken as GIFT.
    if (!f.open(QIODevice::ReadOnly))
        return ExchangeFormat::Gift;
    // Only the first 1 MiB is looked at. A '{' and a '}' anywhere in it, in any order, make it
    // GIFT, so a file whose first braces lie further on is read as Aiken.
    const QByteArray head = f.read(1024 * 1024);
    return head.contains('{') && head.contains('}') ? ExchangeFormat::Gift : ExchangeFormat::Aiken;
}

} // namespace

void exportQuestionsAs(const QuestionQueryFilter &filter, ExchangeFormat format)
{
    QStringList gids;
    for (const QuestionQueryRow &r : QuestionQuery::run(filter))
        gids << r.gid;
    // An empty query stops before any file dialog.
    if (gids.isEmpty()) {
        ShowInfo(QStringLiteral("没有可导出的题目"));
        return;
    }
    const FormatFile file = fileOf(format);
    // The suggested name is the program folder's exportxls/questions, a 14-digit timestamp and the
    // format's extension.
    const QString suggested = ExeDir() + QStringLiteral("exportxls/questions") + Clock::now().toString(QStringLiteral("yyyyMMddHHmmss"))
        + file.extension;
    QString path = Prompter::instance().saveFileName(file.caption, suggested, file.filter);
    if (path.isEmpty())
        return;
    // A name typed without a dot gets the extension, so "quiz" becomes "quiz.gift" for GIFT. A dot
    // anywhere in the path, even in a folder name, prevents this.
    if (!path.contains(u'.'))
        path += file.extension;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OutcomeWith<MadeFile> r = ExchangeTransfer::exportToFile(path, gids, format);
    QApplication::restoreOverrideCursor();
    // On success the message is followed by the written path, and the folder is then opened.
    ShowInfo(r.ok ? r.message + QStringLiteral("\n文件：") + r.path : r.message);
    if (r.ok)
        ShowInExplorer(r.path);
}

void exportMoodle(const QuestionQueryFilter &filter)
{
    exportQuestionsAs(filter, ExchangeFormat::MoodleXml);
}

void showImportReport(const OutcomeWith<ExchangeImportCounts> &r)
{
    // Without problem lines only the plain outcome is shown.
    if (r.report.isEmpty()) {
        ShowOutcome(r);
        return;
    }
    QString text = r.message + QStringLiteral("\n\n以下题目未导入或未能完整保存：");
    // At most ten lines go into the message. With 25 lines, ten are listed and then "……共 25 条".
    const int shown = 10;
    for (qsizetype i = 0; i < r.report.size() && i < shown; ++i) {
        const ExchangeReportLine &l = r.report.at(i);
        // Each line reads as line number, name (or 无名称), type, whether it was imported, and the
        // reason.
        text += QStringLiteral("\n第%1行 %2（%3）：%4%5")
                    .arg(l.line)
                    .arg(l.name.isEmpty() ? QStringLiteral("无名称") : l.name, l.type,
                         l.imported ? QStringLiteral("已导入，") : QStringLiteral("未导入，"), l.text);
    }
    if (r.report.size() > shown)
        text += QStringLiteral("\n……共 %1 条").arg(r.report.size());
    text += QStringLiteral("\n\n是否把这份清单保存为文件？");
    if (AskOkCancel(text) != mrOk)
        return;
    const QString suggested = ExeDir() + QStringLiteral("exportxls/import") + Clock::now().toString(QStringLiteral("yyyyMMddHHmmss"))
        + QStringLiteral(".csv");
    QString path = Prompter::instance().saveFileName(QStringLiteral("保存导入清单"), suggested, QStringLiteral("csv(*.csv)"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    QString error;
    // The checks run in order, so a message from writeReport is preferred over the file's own
    // error text. QSaveFile replaces the target only on commit, so a failed save leaves no partial
    // file at the path.
    if (!file.open(QIODevice::WriteOnly) || !ExchangeTransfer::writeReport(r.report, &file, &error) || !file.commit()) {
        ShowInfo(QStringLiteral("保存出错:%1").arg(error.isEmpty() ? file.errorString() : error));
        return;
    }
    ShowInfo(QStringLiteral("清单已保存：%1").arg(path));
}

bool importQuestionsFrom(const QString &defaultCatalogId, bool xml)
{
    const QString path = Prompter::instance().openFileName(xml ? QStringLiteral("导入Moodle XML") : QStringLiteral("导入GIFT/Aiken"),
                                                           ExeDir(), xml ? XmlFilter : TextFilter);
    if (path.isEmpty())
        return false;
    // Moodle XML is fixed by the button. A text file is sniffed for GIFT or Aiken.
    const ExchangeFormat format = xml ? ExchangeFormat::MoodleXml : textFormatOf(path);
    // TeX in the file is typeset question by question, which takes a while in a long file. The
    // plan looks the questions up in the bank, so it is read here, not on a worker.
    LongTask::Parts parts;
    parts.dialogText = QStringLiteral("正在排版公式…");
    parts.dialogTitle = xml ? QStringLiteral("导入Moodle XML") : QStringLiteral("导入GIFT/Aiken");
    LongTask task(QApplication::activeWindow(), parts);
    // progress.step is handed to the typesetter as its progress callback. When it returns false,
    // typesetting stops and the remaining questions keep their TeX as text.
    const ExchangeImportPlan plan = task.run([&](WorkProgress &progress) {
        const auto typeset = [&progress](ExchangeFile *file) {
            ExchangeFormulas::typesetWithProgress(
                file, [&progress](qsizetype done, qsizetype total) { return progress.step(done, total); });
        };
        return ExchangeTransfer::readPlanFile(path, format, RichDocument::plainTextOfStored, typeset);
    });
    // When the teacher stopped the task, nothing is previewed or stored.
    if (task.stopAsked())
        return false;
    if (!plan.ok) {
        ShowInfo(plan.message);
        return false;
    }
    // A file that read fine but held no questions gets its own message.
    if (plan.rows.isEmpty()) {
        ShowInfo(QStringLiteral("文件中没有题目"));
        return false;
    }
    // Nothing is stored until the teacher has seen the questions and confirmed them.
    ExchangePreviewDialog preview(plan, path, defaultCatalogId, QApplication::activeWindow());
    if (preview.exec() != QDialog::Accepted)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The ticks are parallel to plan.rows. An empty catalog id means the file's own categories
    // become top-level catalogs.
    const OutcomeWith<ExchangeImportCounts> r = ExchangeTransfer::importPlan(plan, preview.ticks(), preview.catalogId(), RichDocument::plainTextOfStored);
    QApplication::restoreOverrideCursor();
    showImportReport(r);
    // The caller reloads only when at least one question was actually stored.
    return r.ok && r.imported > 0;
}

bool importMoodle(const QString &defaultCatalogId)
{
    return importQuestionsFrom(defaultCatalogId, true);
}

// Each button is parented to, and connected on, the given widget. The buttons come out in the
// order XML export, XML import, GIFT export, Aiken export, text import.
QList<QPushButton *> makeMoodleButtons(QWidget *parent, std::function<QuestionQueryFilter()> filter,
                                       std::function<void()> reload)
{
    QList<QPushButton *> buttons;
    const auto exportButton = [&](const QString &caption, const QString &name, ExchangeFormat format) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(name);
        // filter and format are copied into the slot because the helper's arguments die with it.
        // filter() runs at click time, so the list's current filter is used.
        QObject::connect(b, &QPushButton::clicked, parent, [filter, format] { guarded([&] { exportQuestionsAs(filter(), format); }); });
        buttons << b;
    };
    const auto importButton = [&](const QString &caption, const QString &name, bool xml) {
        auto *b = new QPushButton(caption, parent);
        b->setObjectName(name);
        QObject::connect(b, &QPushButton::clicked, parent, [filter, reload, xml] {
            guarded([&] {
                // The filter's catalog is only the preselected target. The teacher may change it
                // in the preview.
                if (importQuestionsFrom(filter().catalogId, xml))
                    reload();
            });
        });
        buttons << b;
    };
    exportButton(QStringLiteral("导出Moodle XML"), QStringLiteral("BBmoodleexport"), ExchangeFormat::MoodleXml);
    importButton(QStringLiteral("导入Moodle XML"), QStringLiteral("BBmoodleimport"), true);
    exportButton(QStringLiteral("导出GIFT"), QStringLiteral("BBgiftexport"), ExchangeFormat::Gift);
    exportButton(QStringLiteral("导出Aiken"), QStringLiteral("BBaikenexport"), ExchangeFormat::Aiken);
    importButton(QStringLiteral("导入GIFT/Aiken"), QStringLiteral("BBtextimport"), false);
    return buttons;
}

} // namespace lv
