// The import preview of a large exchange file in a local bank: the time to read and judge a GIFT
// file of many questions (and a Moodle XML file of a quarter as many, with HTML stems), to open the
// preview on it, to scroll from its top to its bottom and to tick every question again, and the
// number of widgets the preview holds for it beside that for a file of ten questions. Then the
// import of the ticked questions, for scale. Each goal is printed as a ratio (above 1.00 misses it).
//
//   exchangepreview_bench [questions]      (20,000 unless told)

#include "BenchTiming.h"
#include "core/BankSetup.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "transfer/ExchangeTransfer.h"
#include "transfer/MoodleXml.h"
#include "transfer/forms/ExchangePreviewDialog.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace lv;
using bench::timed;
using bench::Timing;

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese text and the object names below keep their
// characters.
QString s(const char *t)
{
    return QString::fromUtf8(t);
}

// Questions as teachers write them: mostly choices, some short answers with alternatives (kept in
// part), one in twenty a matching question (left out).
QByteArray giftFile(int questions)
{
    // Every 500 questions a category line opens a new unit: i = 0 gives unit 1 and i = 500 gives
    // unit 2.
    QByteArray text;
    for (int i = 0; i < questions; ++i) {
        if (i % 500 == 0)
            text += s("$CATEGORY: $course$/第%1单元\n\n").arg(i / 500 + 1).toUtf8();
        // In each block of twenty, i % 20 == 19 takes one matching question first. The other three
        // hits of i % 5 == 4 (4, 9 and 14) are short answers, and the remaining sixteen are
        // choices. The chained arg calls fill %1 everywhere, then %2 through %6. For i = 0 that
        // gives a stem adding 0 to get 7, with the choices {=7 ~8 ~9 ~6}.
        if (i % 20 == 19)
            text += s("::配对%1:: 连线 { =猫 -> 鱼 =狗 -> 骨头 }\n\n").arg(i).toUtf8();
        else if (i % 5 == 4)
            text += s("::填空%1:: 中国的首都是 {=北京 =Beijing}\n\n").arg(i).toUtf8();
        else
            text += s("::第%1题:: 下列各数中，与 %1 相加得 %2 的是 {=%3 ~%4 ~%5 ~%6}\n\n").arg(i).arg(i + 7).arg(7).arg(8).arg(9).arg(6).toUtf8();
    }
    return text;
}

// Each question sits on one line with an HTML stem in CDATA and three answers, where fraction 100
// marks the correct one.
QByteArray moodleFile(int questions)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    for (int i = 0; i < questions; ++i)
        xml += s("<question type=\"multichoice\"><questiontext format=\"html\"><text><![CDATA[<p>第%1题 <b>力</b>的单位是什么？</p>]]></text>"
                 "</questiontext><single>true</single><answer fraction=\"0\"><text>焦耳</text></answer>"
                 "<answer fraction=\"100\"><text>牛顿</text></answer><answer fraction=\"0\"><text>瓦特</text></answer></question>\n")
                   .arg(i)
                   .toUtf8();
    return xml + "</quiz>\n";
}

// Wraps the bytes in a read-only QBuffer so readPlan can read them as a device, and hands it
// RichDocument::plainTextOfStored as a function.
ExchangeImportPlan plan(const QByteArray &text, ExchangeFormat format)
{
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    return ExchangeTransfer::readPlan(buffer, format, RichDocument::plainTextOfStored);
}

// Only wall time counts toward the ratio: 1500 ms against a 2000 ms goal prints 0.75.
void line(const char *what, const Timing &t, double goalMs = 0)
{
    if (goalMs > 0)
        std::printf("%-40s %9.1f ms %9.1f ms   goal %6.0f ms  ratio %.2f\n", what, t.wall, t.cpu, goalMs, t.wall / goalMs);
    else
        std::printf("%-40s %9.1f ms %9.1f ms\n", what, t.wall, t.cpu);
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen then; this
    // lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, so "abc" and "5" both become 10.
    const int questions = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 20000;
    try {
        // Pointing LORVANE_HOME into the temporary directory keeps the run's files there;
        // QTemporaryDir deletes the directory when the try block ends.
        QTemporaryDir dir;
        qputenv("LORVANE_HOME", dir.path().toLocal8Bit());
        const QString path = dir.path() + s("/db.sqlite");
        QString error;
        // On failure the setup's message goes to stderr and the run ends with 1.
        if (!BankSetup::createLocalBank(path, BankSetup::DefaultAdminPassword, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        MainData().open(ConnectionSettings::local(path));
        const QByteArray gift = giftFile(questions);
        // Integer division: 10 questions give 2 Moodle questions.
        const QByteArray moodle = moodleFile(questions / 4);
        std::printf("GIFT file of %d questions (%.1f MB), Moodle XML file of %d questions (%.1f MB)\n", questions,
                    double(gift.size()) / 1e6, questions / 4, double(moodle.size()) / 1e6);
        std::printf("%-40s %12s %12s\n", "", "wall", "processor");

        ExchangeImportPlan giftPlan;
        const Timing readGift = timed([&] { giftPlan = plan(gift, ExchangeFormat::Gift); });
        ExchangeImportPlan moodlePlan;
        const Timing readMoodle = timed([&] { moodlePlan = plan(moodle, ExchangeFormat::MoodleXml); });
        // Times the XML reader alone on the same bytes and throws its result away, which gives the
        // "of which" line below.
        const Timing readMoodleOnly = timed([&] {
            ExchangeFile file;
            QString ignored;
            MoodleXml::read(moodle, &file, &ignored);
        });
        // Checked only after all three timings; both messages are printed back to back.
        if (!giftPlan.ok || !moodlePlan.ok) {
            std::fprintf(stderr, "%s%s\n", qPrintable(giftPlan.message), qPrintable(moodlePlan.message));
            return 1;
        }

        std::unique_ptr<ExchangePreviewDialog> dialog;
        // The show call and one round of processEvents are inside the timing, so first layout and
        // paint count toward opening.
        const Timing open = timed([&] {
            dialog = std::make_unique<ExchangePreviewDialog>(giftPlan, s("bench.gift"), QString());
            dialog->show();
            QApplication::processEvents();
        });
        auto *grid = dialog->findChild<QTableView *>(s("previewGrid"));
        const Timing scroll = timed([&] {
            QScrollBar *bar = grid->verticalScrollBar();
            // Steps 50 pages at a time, and repaint paints each position at once. The max(1, …)
            // keeps the loop moving if pageStep is 0.
            for (int at = 0; at <= bar->maximum(); at += std::max(1, bar->pageStep()) * 50) {
                bar->setValue(at);
                grid->viewport()->repaint();
            }
            // The stepping can stop short of the maximum, so the bottom is reached and painted
            // explicitly.
            grid->scrollToBottom();
            grid->viewport()->repaint();
        });
        const Timing tickAll = timed([&] {
            // Unticking first means every tick changes twice within the timing.
            dialog->findChild<QPushButton *>(s("BBnone"))->click();
            dialog->findChild<QPushButton *>(s("BBall"))->click();
            grid->viewport()->repaint();
        });
        // Counted and copied before the reset, because the import below still needs the ticks.
        const qsizetype widgets = dialog->findChildren<QWidget *>().size();
        const QList<bool> ticks = dialog->ticks();
        // Frees the large preview before the small one is built and measured.
        dialog.reset();
        const ExchangeImportPlan small = plan(giftFile(10), ExchangeFormat::Gift);
        qsizetype smallWidgets = 0;
        {
            // Scoped so the small dialog is destroyed right after its count.
            ExchangePreviewDialog smallDialog(small, s("small.gift"), QString());
            smallDialog.show();
            QApplication::processEvents();
            smallWidgets = smallDialog.findChildren<QWidget *>().size();
        }

        line("read and judge the GIFT file", readGift);
        line("read and judge the Moodle XML file", readMoodle);
        line("  of which the Moodle XML reader", readMoodleOnly);
        line("open the preview", open);
        // The teacher's wait adds wall and processor times of reading and opening separately.
        line("read + open (the teacher's wait)", {readGift.wall + open.wall, readGift.cpu + open.cpu}, 2000);
        line("scroll top to bottom, every 50 pages", scroll, 500);
        line("untick all, tick all", tickAll, 100);
        // Uses the plan's row count, which need not equal the number of questions asked for.
        std::printf("widgets of the preview: %lld for %d questions, %lld for 10\n", static_cast<long long>(widgets),
                    int(giftPlan.rows.size()), static_cast<long long>(smallWidgets));

        OutcomeWith<ExchangeImportCounts> imported;
        // Imports using the ticks captured from the preview before it was destroyed.
        const Timing store = timed([&] { imported = ExchangeTransfer::importPlan(giftPlan, ticks, QString(), RichDocument::plainTextOfStored); });
        line("import the ticked questions", store);
        std::printf("%s\n", qPrintable(imported.message));
    } catch (const DbError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.describe(s("出错:"))));
        return 1;
    }
    return 0;
}
