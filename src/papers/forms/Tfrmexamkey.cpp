/*
 * A hand-picked practice paper is built in three stages. First, a search of the question bank by
 * catalog, kind and title (optionally limited to the user's answer history) fills the bank grid,
 * whose row keys are question gids. Next, picked rows are copied into m_chosen, which is mirrored
 * row for row by the chosen grid. Last, generation expands m_chosen to the requested count into
 * m_paper and composes the paper into rve1, and the answers into rve1 or rve2 as the mode asks.
 * Export reads those two documents, so it refuses until a generation has filled m_paper while
 * m_chosen is not empty.
 */
#include "papers/forms/Tfrmexamkey.h"

#include "bank/forms/Pickers.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "core/Common.h"
#include "core/MainData.h"
#include "core/documents/RichDocument.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/ModuleRegistry.h"
#include "core/forms/TextTableModel.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace lv {

namespace {

// Blank lines beyond this would only fill pages with nothing.
constexpr int MaxBlankLines = 100;
// More questions than the bank could reasonably give one paper.
constexpr int MaxTarget = 10000;

// Parses a trimmed whole number and accepts it only within min..max inclusive: " 12 " with
// 1..10000 gives 12, while "0", "2.5" or "abc" give no value.
std::optional<int> wholeNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

// Switching the owner to ActionsContextMenu makes a right click list the owner's actions, so each
// action added here becomes a context-menu item; the action is parented to the owner, which
// deletes it.
QAction *menuAction(QWidget *owner, const QString &name, const QString &caption)
{
    owner->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *a = new QAction(caption, owner);
    a->setObjectName(name);
    owner->addAction(a);
    return a;
}

} // namespace

Tfrmexamkey::Tfrmexamkey(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Tfrmexamkey"));
    setWindowTitle(tr("重点出题"));

    // 题库: the search and its result.
    auto *bankBox = new QGroupBox(tr("题库"), this);
    bankBox->setObjectName(QStringLiteral("GroupBox1"));
    m_catalog = new QLineEdit(bankBox);
    m_catalog->setObjectName(QStringLiteral("dbeCatalog"));
    m_catalog->setReadOnly(true);
    auto *pickCatalog = new QToolButton(bankBox);
    pickCatalog->setObjectName(QStringLiteral("SpeedButton1"));
    pickCatalog->setText(QStringLiteral("…"));
    pickCatalog->setAccessibleName(tr("选择类目"));
    connect(pickCatalog, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    m_kind = new QComboBox(bankBox);
    m_kind->setObjectName(QStringLiteral("CBkind"));
    m_title = new QLineEdit(bankBox);
    m_title->setObjectName(QStringLiteral("edttitle"));
    auto *query = new QPushButton(tr("查询"), bankBox);
    query->setObjectName(QStringLiteral("BitBtn1"));
    query->setAutoDefault(false);
    connect(query, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    // Enter in the title field runs the same query as the button.
    connect(m_title, &QLineEdit::returnPressed, query, &QPushButton::click);
    auto *wrongOnly = new QPushButton(tr("只看错题"), bankBox);
    wrongOnly->setObjectName(QStringLiteral("BitBtn4"));
    wrongOnly->setAutoDefault(false);
    connect(wrongOnly, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    auto *catalogRow = new QHBoxLayout;
    catalogRow->addWidget(m_catalog, 1);
    catalogRow->addWidget(pickCatalog);
    auto *searchForm = new QFormLayout;
    searchForm->addRow(captionFor(m_catalog, tr("类目"), bankBox), catalogRow);
    searchForm->addRow(captionFor(m_kind, tr("题型"), bankBox), m_kind);
    searchForm->addRow(captionFor(m_title, tr("标题"), bankBox), m_title);
    auto *searchButtons = new QHBoxLayout;
    searchButtons->addStretch(1);
    searchButtons->addWidget(query);
    searchButtons->addWidget(wrongOnly);

    m_bankModel = new TextTableModel({tr("标题")}, this);
    m_bankGrid = makeReadOnlyGrid(bankBox, QStringLiteral("cxGrid1"), m_bankModel);
    m_bankGrid->setAccessibleName(tr("题库"));
    m_bankGrid->horizontalHeader()->setStretchLastSection(true);
    connect(menuAction(m_bankGrid, QStringLiteral("N1"), tr("添加")), &QAction::triggered, this, [this] { N1Click(); });
    // A double click adds the current bank row exactly as the 添加 menu item does.
    connect(m_bankGrid, &QTableView::doubleClicked, this, [this] { N1Click(); });
    // The preview follows the bank grid's current row, whether it moves by mouse, keys or a model
    // reset.
    connect(m_bankGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { guarded([&] { showPreview(current.row()); }); });
    m_footer = new QLabel(bankBox);
    m_footer->setObjectName(QStringLiteral("lblcount"));
    m_footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *bankLayout = new QVBoxLayout(bankBox);
    bankLayout->addLayout(searchForm);
    bankLayout->addLayout(searchButtons);
    bankLayout->addWidget(m_bankGrid, 1);
    bankLayout->addWidget(m_footer);

    // 已选题目: the chosen list and the preview of the bank row under the cursor.
    auto *chosenBox = new QGroupBox(tr("已选题目"), this);
    chosenBox->setObjectName(QStringLiteral("GroupBox2"));
    m_chosenModel = new TextTableModel({tr("标题")}, this);
    m_chosenGrid = makeReadOnlyGrid(chosenBox, QStringLiteral("DBGridEh1"), m_chosenModel);
    m_chosenGrid->setAccessibleName(tr("已选题目"));
    m_chosenGrid->horizontalHeader()->setStretchLastSection(true);
    connect(menuAction(m_chosenGrid, QStringLiteral("MenuItem1"), tr("删除")), &QAction::triggered, this,
            [this] { MenuItem1Click(); });
    m_preview = new QTextBrowser(chosenBox);
    m_preview->setObjectName(QStringLiteral("DBRichView1"));
    m_preview->setOpenLinks(false);
    m_preview->setAccessibleName(tr("题目内容"));
    auto *chosenLayout = new QVBoxLayout(chosenBox);
    chosenLayout->addWidget(m_chosenGrid, 1);
    chosenLayout->addWidget(m_preview, 1);

    // 属性设定.
    auto *settingsBox = new QGroupBox(tr("属性设定"), this);
    settingsBox->setObjectName(QStringLiteral("GroupBox3"));
    // The defaults are 10 questions and, below, 5 blank lines per essay question; both are checked
    // only when a paper is generated.
    m_count = new QLineEdit(QStringLiteral("10"), settingsBox);
    m_count->setObjectName(QStringLiteral("edtcount"));
    m_genkind = new QComboBox(settingsBox);
    m_genkind->setObjectName(QStringLiteral("cbgenkind"));
    // The index of these three items is the mode that BitBtn2Click and WritePaperFiles read, so
    // reordering them changes which documents are composed and written.
    m_genkind->addItems({tr("只生成考卷"), tr("考卷与答案生成在一起"), tr("考卷与答案分开生成")});
    m_genkind->setCurrentIndex(0);
    m_hc = new QLineEdit(QStringLiteral("5"), settingsBox);
    m_hc->setObjectName(QStringLiteral("edthc"));
    m_buttons = new QWidget(settingsBox);
    m_buttons->setObjectName(QStringLiteral("Panel1"));
    auto *buttonLayout = new QHBoxLayout(m_buttons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    addPanelButton(buttonLayout, m_buttons, QStringLiteral("BitBtn2"), tr("生成考卷"), [this] { BitBtn2Click(); });
    addPanelButton(buttonLayout, m_buttons, QStringLiteral("BitBtn3"), tr("导出到word"), [this] { BitBtn3Click(); });
    // PDF export goes straight to writeFiles, and the Word button reaches the same call with the
    // Rtf format.
    addPanelButton(buttonLayout, m_buttons, QStringLiteral("BitBtnPdf"), tr("导出PDF"), [this] { writeFiles(PaperFileFormat::Pdf); });
    auto *settingsForm = new QFormLayout(settingsBox);
    settingsForm->addRow(captionFor(m_count, tr("总出题数量"), settingsBox), m_count);
    settingsForm->addRow(captionFor(m_genkind, tr("出卷方式"), settingsBox), m_genkind);
    settingsForm->addRow(captionFor(m_hc, tr("问答题空行"), settingsBox), m_hc);
    settingsForm->addRow(m_buttons);

    // The paper and its answers.
    m_pc = new QTabWidget(this);
    m_pc->setObjectName(QStringLiteral("PC"));
    m_rve1 = new RichTextEdit(m_pc);
    m_rve1->setObjectName(QStringLiteral("rve1"));
    m_rve1->setAccessibleName(tr("试卷部分"));
    m_pc->addTab(m_rve1, tr("试卷部分"));
    m_rve2 = new RichTextEdit(m_pc);
    m_rve2->setObjectName(QStringLiteral("rve2"));
    m_rve2->setAccessibleName(tr("答案部分"));
    m_pc->addTab(m_rve2, tr("答案部分"));

    auto *top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(bankBox);
    top->addWidget(chosenBox);
    top->addWidget(settingsBox);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 3);
    top->setStretchFactor(2, 2);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(m_pc);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split);

    // With m_history at 1 the first search is not limited to answer history.
    m_history = 1;
    // search runs before fillKinds, so m_kind is still empty and its index is -1. search's kind >
    // 0 test then applies no kind filter.
    guarded([this] {
        search();
        fillKinds();
    });
}

// Index 0 of the combo is 所有, so combo index i stands for m_kindIds[i - 1]. The ids are copied
// here so that this mapping stays aligned with the names just added.
void Tfrmexamkey::fillKinds()
{
    MainData().LoadKinds();
    m_kindIds = MainData().KindIds;
    m_kind->clear();
    m_kind->addItem(tr("所有"));
    m_kind->addItems(MainData().KindNames);
    m_kind->setCurrentIndex(0);
}

// Each filter is applied only when it is set. The catalog filter is used only while the catalog
// field shows a caption, and the title is passed as typed.
void Tfrmexamkey::search()
{
    KeySearch s;
    if (!m_catalog->text().isEmpty())
        s.catalogId = m_catalogId;
    const int kind = m_kind->currentIndex();
    // Combo index 3 selects m_kindIds[2]. Index 0 (所有) and -1 (empty combo) leave the kind open,
    // and the size check stops an index past the stored ids.
    if (kind > 0 && kind - 1 < m_kindIds.size())
        s.kindId = m_kindIds.at(kind - 1);
    s.title = m_title->text();
    s.historyOnly = m_history == 0;
    // Whatever the search meets, "只看错题" narrows only the search it starts.
    m_history = 1;
    int count = 0;
    // The footer shows the count that KeyTraining::search reports through the pointer, not
    // rows.size().
    const QList<KeySearchRow> rows = KeyTraining::search(s, &count);
    QList<QStringList> texts;
    QStringList keys;
    for (const KeySearchRow &r : rows) {
        texts.append({r.title});
        keys << r.gid;
    }
    // keys run parallel to texts, so a bank row's key is its question gid, which showPreview and
    // N1Click read back.
    m_bankModel->setRows(texts, keys);
    m_footer->setText(tr("共%1题").arg(count));
    // The model has just been reset, so the previous preview no longer matches any current row.
    m_preview->clear();
}

// An empty key clears the preview instead of reading a question; otherwise the stored question
// text of that gid is loaded into the browser's document.
void Tfrmexamkey::showPreview(int row)
{
    const QString gid = m_bankModel->key(row);
    if (gid.isEmpty()) {
        m_preview->clear();
        return;
    }
    RichDocument::loadStored(*m_preview->document(), PaperComposer::ReadQuestion(gid).question);
}

// The chosen model is rebuilt from m_chosen each time, so chosen-grid row i is always m_chosen[i].
// MenuItem1Click relies on this when it removes by row.
void Tfrmexamkey::fillChosen()
{
    QList<QStringList> texts;
    QStringList keys;
    for (const KeyChosen &c : std::as_const(m_chosen)) {
        texts.append({c.title});
        keys << c.gid;
    }
    m_chosenModel->setRows(texts, keys);
}

// A cancelled pick keeps the previous catalog. On success the picker's results are read right
// after it returns.
void Tfrmexamkey::SpeedButton1Click()
{
    if (!PickCatalog(this))
        return;
    m_catalogId = PickedCatalogId;
    m_catalog->setText(PickedCatalogCaption);
}

void Tfrmexamkey::BitBtn1Click()
{
    guarded([this] { search(); });
}

// Setting m_history to 0 limits only this one search, because search resets it to 1.
void Tfrmexamkey::BitBtn4Click()
{
    m_history = 0;
    guarded([this] { search(); });
}

// With no current row, or a row without a key, nothing is added. A gid already chosen is refused
// by KeyTraining::choose, and a message tells the user.
void Tfrmexamkey::N1Click()
{
    const int row = m_bankGrid->currentIndex().row();
    const QString gid = m_bankModel->key(row);
    if (gid.isEmpty())
        return;
    if (!KeyTraining::choose(m_chosen, gid, m_bankModel->text(row, 0))) {
        ShowInfo(tr("请不要重复选题"));
        return;
    }
    fillChosen();
    // The last row of the rebuilt chosen grid is selected.
    m_chosenGrid->selectRow(int(m_chosen.size()) - 1);
}

// The row is checked against m_chosen before removal, since the grid may have no current row (-1).
void Tfrmexamkey::MenuItem1Click()
{
    const int row = m_chosenGrid->currentIndex().row();
    if (row < 0 || row >= m_chosen.size())
        return;
    m_chosen.removeAt(row);
    fillChosen();
    if (!m_chosen.isEmpty())
        m_chosenGrid->selectRow(std::min(row, int(m_chosen.size()) - 1));
}

// Every chosen entry's flag is reset to 0 first, before any check, so a rejected run also leaves
// all flags at 0.
void Tfrmexamkey::BitBtn2Click()
{
    for (KeyChosen &c : m_chosen)
        c.flag = 0;
    if (m_chosen.isEmpty()) {
        ShowInfo(tr("没有选择题目"));
        return;
    }
    const std::optional<int> target = wholeNumber(m_count->text(), 1, MaxTarget);
    if (!target) {
        ShowInfo(tr("总出题数量必须是1到%1之间的整数").arg(MaxTarget));
        m_count->setFocus();
        return;
    }
    const std::optional<int> blank = wholeNumber(m_hc->text(), 0, MaxBlankLines);
    if (!blank) {
        ShowInfo(tr("问答题空行必须是0到%1之间的整数").arg(MaxBlankLines));
        m_hc->setFocus();
        return;
    }
    // The panel buttons are disabled while composing and enabled again after the guarded block.
    EnableButtons(false, m_buttons);
    guarded([&] {
        // m_paper is emptied before expand, so if expand throws, m_paper stays empty and
        // writeFiles refuses to export an earlier paper's documents.
        m_paper.clear();
        m_paper = KeyTraining::expand(m_chosen, *target);
        const PaperComposer composer(PaperStyles{QColor(Qt::blue), QColor(128, 0, 0)});
        composer.ComposeKeyPaper(*m_rve1->document(), m_paper, *blank);
        // Mode 0 composes only the paper into rve1. Mode 1 appends the answers to rve1, and mode 2
        // writes them into rve2.
        const int mode = m_genkind->currentIndex();
        if (mode == 1)
            composer.ComposeAnswers(*m_rve1->document(), true, false, m_paper);
        else if (mode == 2)
            composer.ComposeAnswers(*m_rve2->document(), false, false, m_paper);
        // The message reports m_paper.size(), the number expand actually produced.
        ShowInfo(tr("出题成功，本次共出题") + QString::number(m_paper.size()) + tr("个"));
        m_pc->setCurrentIndex(0);
    });
    EnableButtons(true, m_buttons);
}

void Tfrmexamkey::BitBtn3Click()
{
    writeFiles(PaperFileFormat::Rtf);
}

// Both a chosen list and a generated paper are required. The generation mode decides which of the
// two documents are written, and m_docDir is empty unless setDocumentDir set it.
void Tfrmexamkey::writeFiles(PaperFileFormat format)
{
    if (m_chosen.isEmpty() || m_paper.isEmpty()) {
        ShowInfo(tr("没有试卷，您无法进行此项操作"));
        return;
    }
    QStringList written;
    const Outcome o = WritePaperFiles(m_genkind->currentIndex(), QString(), KeyPaperPrefixes, *m_rve1->document(),
                                      *m_rve2->document(), &written, format, m_docDir);
    // Only on a reported success is the last written file shown in the file browser.
    if (ShowOutcome(o) && !written.isEmpty())
        ShowInExplorer(written.constLast());
}

// 重点训练 in the main menu.
void registerKeyTrainingModule()
{
    // The form is created on demand through a factory registered under its object name.
    ModuleRegistry::add(QStringLiteral("Tfrmexamkey"), [](QWidget *p) { return new Tfrmexamkey(p); });
}

} // namespace lv
