/*
 * Lists recorded papers that match a typed name and opens any one of them in a modal detail
 * dialog, which can write that paper out again as files. The list widget queries SavedPapers::List
 * when it is first shown and again on each query click or Enter in the name field. It keeps the
 * returned rows in m_rows, so a grid row index maps back to its paper id. openRow builds the
 * dialog, which loads the paper in its own constructor, and shows the dialog only if that load
 * succeeded. The dialog's two buttons share writeFiles and differ only in the file format.
 */
#include "papers/forms/Tfrmexambrow.h"

#include "core/forms/widgets/RichTextEdit.h"
#include "core/forms/GuiSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lv {

Tfrmexambrow::Tfrmexambrow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexambrow"));
    setWindowTitle(tr("试卷浏览"));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("edtname"));
    auto *query = new QPushButton(tr("查询"), this);
    query->setObjectName(QStringLiteral("BitBtn1"));
    query->setAutoDefault(false);
    connect(query, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // Enter in the name field clicks the query button, so both ways run the same query.
    connect(m_name, &QLineEdit::returnPressed, query, &QPushButton::click);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    auto *listPage = new QWidget(pages);
    m_grid = new QTableWidget(listPage);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setColumnCount(3);
    m_grid->setHorizontalHeaderLabels({tr("标题"), tr("录入人"), tr("录入时间")});
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 320);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAccessibleName(tr("试卷"));
    m_grid->setToolTip(tr("双击操作"));
    // The column argument is dropped, so a double click on any cell opens that row's paper, found
    // by the same index in m_rows.
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int row) { openRow(row); });
    m_footer = new QLabel(listPage);
    m_footer->setObjectName(QStringLiteral("footer"));
    m_footer->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *listLayout = new QVBoxLayout(listPage);
    listLayout->addWidget(m_grid, 1);
    listLayout->addWidget(m_footer);
    pages->addTab(listPage, tr("试卷浏览"));
    pages->addTab(new QWidget(pages), tr("试卷详情"));

    auto *top = new QHBoxLayout;
    top->addWidget(captionFor(m_name, tr("试卷名称"), this));
    top->addWidget(m_name);
    top->addWidget(query);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(pages, 1);
}

void Tfrmexambrow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The query runs on the first show only, so the list fills when the window first appears;
    // after that, refreshing needs the query button.
    if (!m_shown) {
        m_shown = true;
        BitBtn1Click();
    }
}

void Tfrmexambrow::BitBtn1Click()
{
    guarded([this] {
        // m_rows is replaced as a whole and grid row r is filled from m_rows[r]; openRow depends
        // on this one-to-one order. The footer shows the row count, for example 0 when nothing
        // matches.
        m_rows = SavedPapers::List(m_name->text());
        m_grid->setRowCount(int(m_rows.size()));
        for (int r = 0; r < m_rows.size(); ++r) {
            const SavedPaperRow &p = m_rows.at(r);
            auto *title = new QTableWidgetItem(p.title);
            title->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_grid->setItem(r, 0, title);
            m_grid->setItem(r, 1, new QTableWidgetItem(p.truename));
            m_grid->setItem(r, 2, new QTableWidgetItem(p.lrsj));
        }
        m_footer->setText(QString::number(m_rows.size()));
    });
}

void Tfrmexambrow::openRow(int row)
{
    // This rejects an index outside m_rows, such as a negative row.
    if (row < 0 || row >= m_rows.size())
        return;
    // The dialog lives on the stack, runs modally through exec() and is destroyed when openRow
    // returns.
    Tfrmexammainshow dialog(m_rows.at(row).gid, this);
    // A paper that failed to load gets only a message; its empty dialog is never shown.
    if (!dialog.loaded()) {
        ShowInfo(tr("试卷不存在或已被删除"));
        return;
    }
    SkinForm(&dialog);
    dialog.exec();
}

Tfrmexammainshow::Tfrmexammainshow(const QString &paperId, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfrmexammainshow"));
    setWindowTitle(tr("试卷明细"));
    resize(900, 680);

    m_pc = new QTabWidget(this);
    m_pc->setObjectName(QStringLiteral("pc"));
    m_rve1 = new RichTextEdit(m_pc);
    m_rve1->setObjectName(QStringLiteral("rve1"));
    m_rve1->setAccessibleName(tr("考卷明细"));
    m_rve2 = new RichTextEdit(m_pc);
    m_rve2->setObjectName(QStringLiteral("rve2"));
    m_rve2->setAccessibleName(tr("答案明细"));
    m_pc->addTab(m_rve1, tr("考卷明细"));
    m_pc->addTab(m_rve2, tr("答案明细"));

    m_filename = new QLineEdit(this);
    m_filename->setObjectName(QStringLiteral("edtfilename"));
    auto *save = new QPushButton(tr("保存到word"), this);
    save->setObjectName(QStringLiteral("BitBtn1"));
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    auto *pdf = new QPushButton(tr("导出PDF"), this);
    pdf->setObjectName(QStringLiteral("BitBtnPdf"));
    pdf->setAutoDefault(false);
    connect(pdf, &QPushButton::clicked, this, [this] { exportPdfClick(); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(captionFor(m_filename, tr("请输入保存的文件名"), this));
    bottom->addWidget(m_filename, 1);
    bottom->addWidget(save);
    bottom->addWidget(pdf);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pc, 1);
    layout->addLayout(bottom);

    // m_loaded stays false unless Load returns true; in that case both editors stay empty, and
    // openRow checks loaded() before showing the dialog.
    guarded([&] { m_loaded = SavedPapers::Load(paperId, &m_paper); });
    if (m_loaded) {
        // a1 fills the paper tab and a2 fills the answer tab.
        m_rve1->loadStored(m_paper.a1);
        m_rve2->loadStored(m_paper.a2);
    }
    m_pc->setCurrentIndex(0);
}

void Tfrmexammainshow::writeFiles(PaperFileFormat format)
{
    // The name is trimmed, so a name of only spaces counts as empty: the user gets a message and
    // the focus, and no file is written.
    const QString base = m_filename->text().trimmed();
    if (base.isEmpty()) {
        ShowInfo(tr("请输入保存的文件名"));
        m_filename->setFocus();
        return;
    }
    QStringList written;
    // The recorded paper's own genkind, not a current setting, decides which files are written
    // from the two documents. Explorer opens on the last written file only when ShowOutcome
    // returns true and at least one file was written.
    const Outcome o = WritePaperFiles(m_paper.genkind, base, ExamPaperPrefixes, *m_rve1->document(), *m_rve2->document(),
                                      &written, format);
    if (ShowOutcome(o) && !written.isEmpty())
        ShowInExplorer(written.constLast());
}

void Tfrmexammainshow::BitBtn1Click()
{
    writeFiles(PaperFileFormat::Rtf);
}

void Tfrmexammainshow::exportPdfClick()
{
    writeFiles(PaperFileFormat::Pdf);
}

} // namespace lv
