/*
 * Builds an exam paper: the user ticks catalogs and fills counts per question kind and difficulty
 * in the rule grid, and BBexamClick checks availability, draws questions into m_picks and composes
 * the paper and answer documents into the editors. Picks can be swapped one at a time on the 题目替换
 * tab, and each swap recomposes the documents. The export, A/B, record and usage buttons all
 * require hasPaper, meaning a draw was started and m_picks is not empty. m_rules from the last
 * draw is shared by composing, writing and recording, while m_filling and m_ticking keep the
 * signal handlers from reacting to the code's own edits.
 */
#include "papers/forms/Tfrmexamgen.h"

#include "bank/forms/Pickers.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "core/Common.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace lv {

Tfrmexamgen::Tfrmexamgen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexamgen"));
    setWindowTitle(tr("试卷生成"));

    m_pc = new QTabWidget(this);
    m_pc->setObjectName(QStringLiteral("PC"));

    // Page 出题范围: range, head, other settings and the rule grid.
    auto *rangePage = new QWidget(m_pc);
    m_lv = new QTreeWidget(rangePage);
    m_lv->setObjectName(QStringLiteral("lv"));
    m_lv->setHeaderLabels({tr("标题")});
    m_lv->setRootIsDecorated(false);
    m_lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lv->setAccessibleName(tr("出题范围"));
    // itemChanged also fires when a check box changes, which is how ticking reaches onTicked.
    connect(m_lv, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { onTicked(item); });

    auto *headBox = new QGroupBox(tr("考卷题头设置"), rangePage);
    m_head = new RichTextEdit(headBox);
    m_head->setObjectName(QStringLiteral("rvhead"));
    m_head->setAccessibleName(tr("考卷题头"));
    (new QVBoxLayout(headBox))->addWidget(m_head);

    auto *otherBox = new QGroupBox(tr("其他设置"), rangePage);
    m_count = new QLineEdit(otherBox);
    m_count->setObjectName(QStringLiteral("edtcount"));
    auto *hint = new QLabel(tr("不输入为无限制"), otherBox);
    hint->setStyleSheet(QStringLiteral("color: rgb(255,0,0)"));
    m_genkind = new QComboBox(otherBox);
    m_genkind->setObjectName(QStringLiteral("cbgenkind"));
    m_genkind->addItems({tr("只生成考卷"), tr("考卷与答案生成在一起"), tr("考卷与答案分开生成")});
    m_genkind->setCurrentIndex(0);
    m_examname = new QLineEdit(otherBox);
    m_examname->setObjectName(QStringLiteral("edtexamname"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(m_count);
    countRow->addWidget(hint);
    auto *other = new QFormLayout(otherBox);
    other->addRow(captionFor(m_count, tr("题目已用次数小于等于"), otherBox), countRow);
    other->addRow(captionFor(m_genkind, tr("考卷生成方式"), otherBox), m_genkind);
    other->addRow(captionFor(m_examname, tr("试卷名称"), otherBox), m_examname);

    m_sg = new QTableWidget(rangePage);
    m_sg->setObjectName(QStringLiteral("sg"));
    m_sg->setAccessibleName(tr("出题规则"));
    m_sg->verticalHeader()->setVisible(false);
    // cellChanged also fires for text set by the code; recalcTotals ignores those changes while
    // m_filling is set.
    connect(m_sg, &QTableWidget::cellChanged, this, [this](int row, int column) { recalcTotals(row, column); });

    auto *rightSide = new QVBoxLayout;
    rightSide->addWidget(headBox, 1);
    rightSide->addWidget(otherBox);
    auto *upper = new QHBoxLayout;
    upper->addWidget(m_lv, 1);
    upper->addLayout(rightSide, 2);
    auto *rangeLayout = new QVBoxLayout(rangePage);
    rangeLayout->addLayout(upper, 3);
    rangeLayout->addWidget(m_sg, 2);
    m_pc->addTab(rangePage, tr("出题范围"));

    m_rve1 = new RichTextEdit(m_pc);
    m_rve1->setObjectName(QStringLiteral("rve1"));
    m_rve1->setAccessibleName(tr("试卷内容"));
    m_pc->addTab(m_rve1, tr("试卷内容"));
    m_rve2 = new RichTextEdit(m_pc);
    m_rve2->setObjectName(QStringLiteral("rve2"));
    m_rve2->setAccessibleName(tr("答案部分"));
    m_pc->addTab(m_rve2, tr("答案部分"));

    m_pickGrid = new QTableWidget(m_pc);
    m_pickGrid->setObjectName(QStringLiteral("dbgrid"));
    m_pickGrid->setColumnCount(3);
    m_pickGrid->setHorizontalHeaderLabels({tr("题型"), tr("难度"), tr("标题")});
    m_pickGrid->horizontalHeader()->setStretchLastSection(true);
    m_pickGrid->verticalHeader()->setVisible(false);
    m_pickGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pickGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pickGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pickGrid->setAccessibleName(tr("题目替换"));
    m_pickGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *swap = new QAction(tr("换题"), m_pickGrid);
    swap->setObjectName(QStringLiteral("N1"));
    m_pickGrid->addAction(swap);
    connect(swap, &QAction::triggered, this, [this] { guarded([this] { N1Click(); }); });
    m_pc->addTab(m_pickGrid, tr("题目替换"));

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    auto *panelLayout = new QHBoxLayout(m_panel);
    panelLayout->addStretch(1);
    addPanelButton(panelLayout, m_panel, QStringLiteral("BBexam"), tr("开始出卷"), [this] { BBexamClick(); });
    addPanelButton(panelLayout, m_panel, QStringLiteral("BitBtn1"), tr("导出到word"), [this] { BitBtn1Click(); });
    addPanelButton(panelLayout, m_panel, QStringLiteral("BitBtnPdf"), tr("导出PDF"), [this] { exportPdfClick(); });
    addPanelButton(panelLayout, m_panel, QStringLiteral("BitBtnAB"), tr("导出A/B卷"), [this] { writeVersions(); });
    addPanelButton(panelLayout, m_panel, QStringLiteral("BitBtn2"), tr("记录到数据库"), [this] { BitBtn2Click(); });
    addPanelButton(panelLayout, m_panel, QStringLiteral("BitBtn3"), tr("累加引用次数"), [this] { BitBtn3Click(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pc, 1);
    layout->addWidget(m_panel);

    // Tree item i is made from m_catalogs[i]; onTicked and rangeIds both rely on this index match.
    guarded([this] {
        m_catalogs = MainData().FillCatalogList();
        for (const CatalogListRow &row : std::as_const(m_catalogs)) {
            auto *item = new QTreeWidgetItem(m_lv, {row.caption});
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        InitRuleGrid();
    });
    m_pc->setCurrentIndex(0);
}

void Tfrmexamgen::InitRuleGrid()
{
    MainData().LoadKinds();
    m_kindIds = MainData().KindIds;
    const QStringList names = MainData().KindNames;
    // m_filling is raised while the grid is built, because every setItem emits cellChanged.
    // Without it, recalcTotals would read row cells that are not created yet and dereference a
    // null item.
    m_filling = true;
    // clear() also drops the header labels, so they are set again below.
    m_sg->clear();
    m_sg->setColumnCount(9);
    // There is one row per kind, in the order of KindIds, plus a last row for totals.
    m_sg->setRowCount(int(m_kindIds.size()) + 1);
    m_sg->setHorizontalHeaderLabels({tr("序号"), tr("题型"), tr("分值"), tr("简单题"), tr("中等题"), tr("难题"), tr("描述"),
                                     tr("每题之间回车"), tr("分值合计")});
    // The description takes what the other columns leave, so 分值合计 stays in sight in a window
    // 1024 wide.
    const int widths[9] = {48, 96, 64, 64, 64, 64, 0, 96, 80};
    // Column 6 gets no fixed width because it stretches instead.
    for (int c = 0; c < 9; ++c)
        if (c != 6)
            m_sg->setColumnWidth(c, widths[c]);
    m_sg->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Stretch);
    const auto cell = [this](int r, int c, const QString &text, bool editable) {
        auto *item = new QTableWidgetItem(text);
        if (!editable)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        m_sg->setItem(r, c, item);
        return item;
    };
    for (int r = 0; r < m_kindIds.size(); ++r) {
        cell(r, 0, QString::number(r + 1), false);
        cell(r, 1, names.value(r), false);
        // The editable numbers are 分值 (column 2), the easy, medium and hard counts (3 to 5) and
        // column 7, all starting at 0.
        for (int c : {2, 3, 4, 5, 7})
            cell(r, c, QStringLiteral("0"), true);
        // The description column starts as the kind name and stays editable.
        cell(r, 6, names.value(r), true);
        cell(r, 8, QStringLiteral("0"), true);
    }
    const int totals = int(m_kindIds.size());
    const QStringList texts = {tr("合计"), QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                               QString(), QString(), QStringLiteral("0")};
    // The totals row is read-only and red; only the three count columns and 分值合计 hold numbers.
    for (int c = 0; c < 9; ++c)
        cell(totals, c, texts.at(c), false)->setForeground(QColor(255, 0, 0));
    m_filling = false;
}

// A row's 分值合计 is its score times the sum of its counts; for example, score 2 with counts 3, 1 and
// 0 gives (3+1+0)*2 = 8. A changed count column is summed again over all kind rows into the totals
// row, and the grand total is always summed again from column 8.
void Tfrmexamgen::recalcTotals(int row, int column)
{
    const int totals = m_sg->rowCount() - 1;
    // Edits made by the code itself, edits in the totals row and invalid rows are ignored.
    if (m_filling || row < 0 || row >= totals)
        return;
    // A missing cell counts as 0, and text goes through ToIntDef0.
    const auto num = [this](int r, int c) { return m_sg->item(r, c) ? ToIntDef0(m_sg->item(r, c)->text()) : 0; };
    // Raising m_filling before the setText calls below stops them from re-entering this method
    // through cellChanged.
    m_filling = true;
    if (column >= 2 && column <= 5)
        m_sg->item(row, 8)->setText(QString::number((num(row, 3) + num(row, 4) + num(row, 5)) * num(row, 2)));
    if (column >= 3 && column <= 5) {
        int sum = 0;
        for (int r = 0; r < totals; ++r)
            sum += num(r, column);
        m_sg->item(totals, column)->setText(QString::number(sum));
    }
    int points = 0;
    for (int r = 0; r < totals; ++r)
        points += num(r, 8);
    m_sg->item(totals, 8)->setText(QString::number(points));
    m_filling = false;
}

// Ticking or unticking a catalog gives the same state to every later entry whose code starts with
// its code; for example, "01" reaches "0101" and "0102". The scan covers all later entries instead
// of stopping at the first one that does not match.
void Tfrmexamgen::onTicked(QTreeWidgetItem *item)
{
    if (m_ticking || !item)
        return;
    const int index = m_lv->indexOfTopLevelItem(item);
    if (index < 0 || index >= m_catalogs.size())
        return;
    // A catalog's code begins every code of its descendants, which follow it in code order.
    const QString bh = m_catalogs.at(index).bh;
    const Qt::CheckState state = item->checkState(0);
    // setCheckState emits itemChanged again, so m_ticking stops the cascade at one level.
    m_ticking = true;
    for (int i = index + 1; i < m_catalogs.size() && i < m_lv->topLevelItemCount(); ++i)
        if (!bh.isEmpty() && m_catalogs.at(i).bh.startsWith(bh))
            m_lv->topLevelItem(i)->setCheckState(0, state);
    m_ticking = false;
}

QList<RuleGridRow> Tfrmexamgen::gridRows() const
{
    QList<RuleGridRow> rows;
    const auto text = [this](int r, int c) { return m_sg->item(r, c) ? m_sg->item(r, c)->text() : QString(); };
    // The totals row is skipped, and each row is paired with m_kindIds by index.
    for (int r = 0; r < m_sg->rowCount() - 1 && r < m_kindIds.size(); ++r)
        rows.append({m_kindIds.at(r), text(r, 1), text(r, 2), text(r, 3), text(r, 4), text(r, 5), text(r, 6), text(r, 7)});
    return rows;
}

QStringList Tfrmexamgen::rangeIds() const
{
    QStringList ids;
    for (int i = 0; i < m_lv->topLevelItemCount() && i < m_catalogs.size(); ++i)
        if (m_lv->topLevelItem(i)->checkState(0) == Qt::Checked)
            ids << m_catalogs.at(i).id;
    return ids;
}

void Tfrmexamgen::BBexamClick()
{
    const int totals = m_sg->rowCount() - 1;
    const auto total = [&](int c) { return m_sg->item(totals, c) ? m_sg->item(totals, c)->text() : QString(); };
    // The totals are compared as text; recalcTotals writes them with QString::number, so "0" in
    // all three count columns means nothing would be drawn.
    if (total(3) == QStringLiteral("0") && total(4) == QStringLiteral("0") && total(5) == QStringLiteral("0")) {
        ShowInfo(tr("出题数量不能为0"));
        return;
    }
    // The buttons come back after guarded returns, including after each early return inside the
    // lambda, since those returns leave only the lambda.
    EnableButtons(false, m_panel);
    guarded([this] {
        std::optional<int> limit;
        // A count limit that fails to parse stops the draw before any rule is built.
        const Outcome parsed = ParseUsageLimit(m_count->text(), &limit);
        if (!ShowOutcome(parsed))
            return;
        m_rules = BuildRuleRows(gridRows());
        const DrawRange range{rangeIds(), limit};
        const Outcome check = PaperDraw::CheckAvailability(m_rules, range);
        // When the check fails and no catalog is ticked, the range page is brought forward.
        if (!ShowOutcome(check)) {
            if (range.catalogIds.isEmpty())
                m_pc->setCurrentIndex(0);
            return;
        }
        // m_hasPaper is set before the draw, and the pick grid is refilled even if the draw
        // reports failure. The documents are recomposed only when the draw succeeds.
        m_hasPaper = true;
        const Outcome draw = PaperDraw::DrawQuestions(m_rules, range, &m_picks);
        fillPickGrid();
        if (!ShowOutcome(draw))
            return;
        RefreshDocuments();
        ShowInfo(tr("出卷成功,本次出卷共") + QString::number(m_picks.size()) + tr("题"));
        m_pc->setCurrentIndex(1);
    });
    EnableButtons(true, m_panel);
}

void Tfrmexamgen::fillPickGrid()
{
    // Row r of the grid shows m_picks[r]; N1Click uses the current row as that index.
    m_pickGrid->setRowCount(int(m_picks.size()));
    for (int r = 0; r < m_picks.size(); ++r) {
        const PickedQuestion &p = m_picks.at(r);
        m_pickGrid->setItem(r, 0, new QTableWidgetItem(MainData().KindName(p.kind)));
        m_pickGrid->setItem(r, 1, new QTableWidgetItem(DrawLevelName(p.level)));
        m_pickGrid->setItem(r, 2, new QTableWidgetItem(p.title));
    }
}

void Tfrmexamgen::RefreshDocuments()
{
    const PaperComposer composer;
    const QStringList gids = PaperComposer::gidsOf(m_picks);
    // The head always goes into rve1; mode 1 appends the answers to that same document, mode 2
    // writes them into rve2, and mode 0 composes no answers.
    composer.InsertPaperHead(*m_head->document(), *m_rve1->document());
    composer.ComposePaper(*m_rve1->document(), gids, m_rules);
    // The index follows the combo items: 0 for the paper only, 1 for paper and answers together, 2
    // for separate documents.
    const int mode = m_genkind->currentIndex();
    if (mode == 1)
        composer.ComposeAnswers(*m_rve1->document(), true, true, gids, m_rules);
    else if (mode == 2)
        composer.ComposeAnswers(*m_rve2->document(), false, true, gids, m_rules);
}

void Tfrmexamgen::N1Click()
{
    if (m_picks.isEmpty())
        return;
    const int row = m_pickGrid->currentRow();
    if (row < 0 || row >= m_picks.size())
        return;
    PickedQuestion &p = m_picks[row];
    // taken holds every gid on the paper, including the one being replaced, so the picker cannot
    // offer any of them.
    QStringList taken;
    for (const PickedQuestion &q : std::as_const(m_picks))
        taken << q.gid;
    // Another question of the same rule row, not on the paper yet.
    const QuestionPickFilter filter{QString::number(p.level), p.catalog, p.kind, taken};
    QString gid, title;
    // The pick is replaced and the row is selected again only if a question was chosen.
    if (PickQuestion(filter, &gid, &title, this)) {
        p.gid = gid;
        p.title = title;
        fillPickGrid();
        m_pickGrid->selectRow(row);
    }
    // The documents are recomposed even when the picker returned nothing.
    RefreshDocuments();
}

void Tfrmexamgen::writeFiles(PaperFileFormat format)
{
    if (!hasPaper()) {
        ShowInfo(tr("没有试卷，您无法进行此项操作"));
        return;
    }
    const QString base = fileBase();
    QStringList written;
    // The file set follows the current generation mode, and Explorer opens on the last written
    // file only on success.
    const Outcome o = WritePaperFiles(m_genkind->currentIndex(), base, ExamPaperPrefixes, *m_rve1->document(),
                                      *m_rve2->document(), &written, format);
    if (ShowOutcome(o) && !written.isEmpty())
        ShowInExplorer(written.constLast());
}

QString Tfrmexamgen::fileBase() const
{
    // The files are named after the paper; without a name, after the first line of its head.
    QString base = m_examname->text().simplified();
    // When the name is blank, for example with a head whose first line is "  Final   exam  ", the
    // base becomes "Final exam", capped at 40 characters.
    if (base.isEmpty())
        base = RichDocument::plainText(*m_head->document()).section(u'\n', 0, 0).simplified().left(40);
    return base;
}

void Tfrmexamgen::writeVersions()
{
    if (!hasPaper()) {
        ShowInfo(tr("没有试卷，您无法进行此项操作"));
        return;
    }
    const QStringList gids = PaperComposer::gidsOf(m_picks);
    QStringList kinds;
    for (const PickedQuestion &p : std::as_const(m_picks))
        kinds << p.kind;
    const QString base = fileBase();
    // B's order of questions and options follows from the paper's name: writing again gives the same B.
    const PaperVersion other = PaperComposer::OtherVersion(gids, kinds, quint32(qHash(base)));
    const int mode = m_genkind->currentIndex();
    const PaperComposer composer;
    QStringList written;
    // Version A keeps the drawn order with no option orders, and B uses OtherVersion. Each is
    // composed into its own new documents, so the editors on screen stay unchanged.
    for (const auto &[letter, version] : {std::pair{QStringLiteral("A"), PaperVersion{gids, {}}}, std::pair{QStringLiteral("B"), other}}) {
        const QStringList &order = version.gids;
        QTextDocument paper, answers;
        composer.InsertPaperHead(*m_head->document(), paper);
        QTextCursor mark(&paper);
        mark.movePosition(QTextCursor::End);
        // The version label follows the head, before the questions.
        mark.insertText(tr("（%1卷）").arg(letter));
        mark.insertBlock();
        composer.ComposePaper(paper, order, m_rules, version.optionOrders);
        if (mode == 1)
            composer.ComposeAnswers(paper, true, true, order, m_rules, version.optionOrders);
        else if (mode == 2)
            composer.ComposeAnswers(answers, false, true, order, m_rules, version.optionOrders);
        QStringList files;
        // The letter is appended to the base, so "Math" gives files under "MathA" and "MathB". A
        // failed write stops here with its message, and any files of A already written stay on
        // disk.
        const Outcome o = WritePaperFiles(mode, base + letter, ExamPaperPrefixes, paper, answers, &files);
        if (!o.ok) {
            ShowOutcome(o);
            return;
        }
        written += files;
    }
    QStringList names;
    for (const QString &f : std::as_const(written))
        names << QFileInfo(f).fileName();
    // The message names the folder of the first file and lists every written file name.
    ShowInfo(tr("A卷和B卷已保存到 %1：%2").arg(QDir::toNativeSeparators(QFileInfo(written.constFirst()).absolutePath()),
                                              names.join(tr("、"))));
    ShowInExplorer(written.constLast());
}

void Tfrmexamgen::BitBtn1Click()
{
    writeFiles(PaperFileFormat::Rtf);
}

void Tfrmexamgen::exportPdfClick()
{
    writeFiles(PaperFileFormat::Pdf);
}

void Tfrmexamgen::BitBtn2Click()
{
    if (!hasPaper()) {
        ShowInfo(tr("没有试卷，您无法进行此项操作"));
        return;
    }
    // Recording needs a paper name; without one, the range page is brought forward and the name
    // field gets the focus.
    if (m_examname->text().isEmpty()) {
        ShowInfo(tr("没有试卷名称"));
        m_pc->setCurrentIndex(0);
        m_examname->setFocus();
        return;
    }
    const int mode = m_genkind->currentIndex();
    // A separate answer document is stored only in mode 2; in mode 1 the answers are already
    // inside rve1's document.
    const Outcome o = PaperStore::RecordPaper(m_examname->text(), mode, m_rve1->stored(),
                                              mode == 2 ? m_rve2->stored() : QByteArray(), m_picks, m_rules);
    ShowOutcome(o);
}

void Tfrmexamgen::BitBtn3Click()
{
    if (!hasPaper()) {
        ShowInfo(tr("没有试卷，您无法进行此项操作"));
        return;
    }
    // RaiseUsage's message is shown whatever its outcome.
    ShowInfo(PaperStore::RaiseUsage(m_picks).message);
}

} // namespace lv
