/*
 * Checks that splitter positions and table column widths are stored per account and come back when
 * the same widget is built again under the same key. Each test uses a private program folder and
 * sets the current account id before building widgets, since the stored layout is kept per
 * account. A layout file with unreadable content must leave widgets at their fresh sizes.
 */
#include "Fixtures.h"

#include "core/CurrentUser.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LayoutMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace lv;

namespace {

// Two empty panes in a 600-pixel-wide splitter, so stored sizes such as 100 and 500 fit exactly.
std::unique_ptr<QSplitter> splitter()
{
    auto s = std::make_unique<QSplitter>();
    s->addWidget(new QWidget);
    s->addWidget(new QWidget);
    s->resize(600, 100);
    return s;
}

std::unique_ptr<QStandardItemModel> listModel()
{
    // Two rows and three columns; only the headers matter for the width tests.
    auto model = std::make_unique<QStandardItemModel>(2, 3);
    model->setHorizontalHeaderLabels({QStringLiteral("类目"), QStringLiteral("标题"), QStringLiteral("难度")});
    return model;
}

} // namespace

class TestLayoutMemory final : public QObject
{
    Q_OBJECT
private slots:
    void splitterComesBackPerAccount()
    {
        TempProgramDir dir; // a private configuration folder
        CurrentUser.Id = QStringLiteral("AAAA");
        {
            auto s = splitter();
            RememberSplitter(s.get(), QStringLiteral("probe/split"));
            s->setSizes({100, 500});
            // Emitting the signal by hand stands in for a drag, since setSizes alone does not emit
            // it.
            emit s->splitterMoved(100, 1); // as a drag of the handle does
        } // closed within the delay: the state is kept all the same
        QVERIFY(QFile::exists(LayoutFilePath()));

        auto again = splitter();
        RememberSplitter(again.get(), QStringLiteral("probe/split"));
        // Allows a difference of 2 pixels between the stored and restored first pane.
        QVERIFY2(qAbs(again->sizes().value(0) - 100) <= 2, qPrintable(QString::number(again->sizes().value(0))));

        // Another account under the same key finds nothing stored, so its splitter keeps its fresh
        // sizes.
        CurrentUser.Id = QStringLiteral("BBBB");
        auto other = splitter();
        const QList<int> fresh = other->sizes();
        RememberSplitter(other.get(), QStringLiteral("probe/split"));
        QCOMPARE(other->sizes(), fresh);
    }

    void gridWidthsComeBackAndTheTitleTakesTheRest()
    {
        TempProgramDir dir;
        CurrentUser.Id = QStringLiteral("AAAA");
        auto model = listModel();
        {
            QWidget host;
            QTableView *grid = makeReadOnlyGrid(&host, QStringLiteral("gridProbe"), model.get());
            // Column 1 stretches to take the room the other columns leave.
            QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
            // The width is stored when the first host and its grid are destroyed at the end of
            // this block.
            grid->horizontalHeader()->resizeSection(0, 173);
        }
        QWidget host;
        // A new grid with the same object name gets the width back, and column 1 still stretches.
        QTableView *grid = makeReadOnlyGrid(&host, QStringLiteral("gridProbe"), model.get());
        QCOMPARE(grid->horizontalHeader()->sectionSize(0), 173);
        QCOMPARE(grid->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    }

    void damagedLayoutFileIsIgnored()
    {
        TempProgramDir dir;
        CurrentUser.Id = QStringLiteral("AAAA");
        QFile f(LayoutFilePath());
        QVERIFY(QDir().mkpath(QFileInfo(f).absolutePath()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Unreadable bytes under the account's section of the layout file.
        f.write("[AAAA]\nprobe%2Fsplit=@ByteArray(\\0\\xff garbage\n\x01\x02");
        f.close();
        auto s = splitter();
        const QList<int> fresh = s->sizes();
        RememberSplitter(s.get(), QStringLiteral("probe/split"));
        // The damaged entry is ignored: the splitter keeps its fresh sizes.
        QCOMPARE(s->sizes(), fresh);
    }
};

QTEST_MAIN(TestLayoutMemory)
#include "tst_layoutmemory.moc"
