/*
 * Runs the question entry workbench: a list of questions, the detail fields, rich editors for
 * body, answer and analysis, and a source text that questions are cut from. The same widget serves
 * three modes: Entry lists the user's own questions, Approval lists waiting questions a page at a
 * time, and Detail shows one question with the list, the source pages and 新增 hidden. Choosing a
 * list row stores any pending changes and then loads the chosen record through showRecord. Widget
 * edits reach the draft through touch, and the rich editors report only through their modified
 * flags, gathered by richEdits when saving. store checks the draft's refusal and then post saves,
 * clears those flags and rereads the list, while finishWork, called on closing, offers to save and
 * keeps a temporary copy of the source text.
 */
#include "bank/forms/Tfrmquestioninput.h"

#include "bank/SearchRequest.h"

#include "bank/AnswerEncoding.h"
#include "bank/forms/Pickers.h"
#include "core/forms/widgets/AnswerPages.h"
#include "core/forms/widgets/RichTextEdit.h"
#include "bank/forms/OpenWordDocument.h"
#include "bank/forms/WorksheetSplitDialog.h"
#include "core/documents/RichDocument.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/MainData.h"
#include "core/Processes.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/documents/RtfReader.h"
#include "core/documents/RtfWriter.h"
#include "core/forms/EditGuard.h"
#include "core/forms/GuiSupport.h"
#include "core/forms/LayoutMemory.h"
#include "core/x11/WindowFrame.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QButtonGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace lv {

// The question list: 标题 and 比较.
class QuestionListModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows of a list read whole; with more, the further rows of a list read a page at a time,
    // from the given row on, asked for as the grid scrolls to its end.
    using MoreRows = std::function<QList<QuestionListRow>(int from, int rows)>;
    // Resets the model to a new list. An empty more means the list is already complete, and
    // otherwise atEnd tells whether the first read already reached the last row.
    void setRows(const QList<QuestionListRow> &rows, MoreRows more = {}, int pageSize = 0, bool atEnd = true)
    {
        beginResetModel();
        m_rows = rows;
        m_more = std::move(more);
        // The page size is kept at least 1: with 0, a fetched page could never count as short, so
        // the end would never be marked.
        m_pageSize = qMax(pageSize, 1);
        // Without a callback there is nothing further to read, so the list counts as complete
        // whatever atEnd says.
        m_atEnd = atEnd || !m_more;
        endResetModel();
    }
    // The view asks this when it scrolls to the last row. Only the flat top level can grow.
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && !m_atEnd; }
    // Reads the next page starting after the rows already held. For example, with 45 waiting rows
    // and a page of 20, the reads start at 20 and then at 40; the second returns 5 rows, fewer
    // than 20, so the end is marked.
    void fetchMore(const QModelIndex &parent) override
    {
        if (parent.isValid() || m_atEnd)
            return;
        QList<QuestionListRow> page;
        // When the read yields nothing, page stays empty, which marks the end below and inserts no
        // rows, so the view stops asking.
        guarded([&] { page = m_more(int(m_rows.size()), m_pageSize); });
        // The end is marked before the insert so canFetchMore already answers false when the view
        // reacts to the new rows.
        if (page.size() < m_pageSize)
            m_atEnd = true;
        if (page.isEmpty())
            return;
        // The new rows take positions from the old count up to the old count plus the page size
        // minus one, e.g. rows 20 to 39 for a full second page of 20.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
        m_rows.append(page);
        endInsertRows();
    }
    const QList<QuestionListRow> &rows() const { return m_rows; }
    // Linear search that returns the first row with that gid, or -1. Callers treat a negative
    // result as "not in the list".
    int rowOf(const QString &gid) const
    {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).gid == gid)
                return i;
        return -1;
    }

    // A flat table: valid parents have no children.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    // Always two columns: 标题 and 比较.
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    // Only display text is given. Column 0 is the title and column 1 is iscompare shown through
    // YesNoText.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole)
            return {};
        const QuestionListRow &row = m_rows.at(index.row());
        return index.column() == 0 ? QVariant(row.title) : QVariant(YesNoText(row.iscompare));
    }
    // Only horizontal captions exist; rows carry no header text.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("标题") : QStringLiteral("比较");
    }

private:
    QList<QuestionListRow> m_rows;
    MoreRows m_more;
    int m_pageSize = 0;
    bool m_atEnd = true;
};

namespace {

// Puts the caption in column 0 and the control in column 1 of the given grid row, and returns the
// control.
QWidget *captioned(QWidget *control, const QString &caption, QGridLayout *grid, int row)
{
    grid->addWidget(captionFor(control, caption), row, 0);
    grid->addWidget(control, row, 1);
    return control;
}

// An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for the loop
// and restored afterwards, leaving no button checked.
void uncheckAll(QButtonGroup *group)
{
    group->setExclusive(false);
    for (QAbstractButton *b : group->buttons())
        b->setChecked(false);
    group->setExclusive(true);
}

// The selected text of an editor, formatting dropped, paragraph breaks as line breaks.
QString selectedPlainText(const QTextEdit *editor)
{
    // QTextCursor::selectedText marks paragraph breaks with U+2029 and soft breaks with U+2028;
    // both become '\n'. Inline objects such as images appear as U+FFFC and are dropped.
    QString text = editor->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

} // namespace

// The plain constructor is Entry mode with no particular question to show.
Tfrmquestioninput::Tfrmquestioninput(QWidget *parent)
    : Tfrmquestioninput(Mode::Entry, {}, parent)
{
}

// Only Approval mode carries the user's ApproveNum into saves; the other modes pass 0.
Tfrmquestioninput::Tfrmquestioninput(Mode mode, const QString &gid, QWidget *parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_detailGid(gid)
    , m_saveApproveLevel(mode == Mode::Approval ? CurrentUser.ApproveNum : 0)
{
    setObjectName(QStringLiteral("Tfrmquestioninput"));
    setWindowTitle(QStringLiteral("题目录入"));
    // buildDetails makes one radio button per entry of LevelCodes and of MainData's kind lists at
    // build time, so both are prepared before buildUi.
    InitLevels();
    // The kinds may have changed since the program started.
    guarded([] { MainData().LoadKinds(); });
    // buildMenus attaches to editors that buildUi creates, so it must run second.
    buildUi();
    buildMenus();
    // A saved question is shown for browsing: a key, a paste or a choice in it first asks whether
    // to change it or start a new one.
    m_guard = new EditGuard([this] { return askNewOrEdit(); }, this);
    // The guard watches the details group and the body editor's captioned part.
    m_guard->watchInputsOf(m_details);
    m_guard->watchInputsOf(m_body->parentWidget());
    // In Detail mode the list still exists with its single row and keeps driving selection; it is
    // only hidden.
    if (mode == Mode::Detail) {
        m_grid->hide();
        m_sourcePages->hide();
        m_new->hide();
    }
    // With an empty gid (Entry and Approval) reloadList shows the first row, or a new question
    // when the list is empty.
    guarded([&] { reloadList(m_detailGid); });
}

// Writes a temporary copy of the source text without reporting failures; nothing is written when
// the source is empty.
Tfrmquestioninput::~Tfrmquestioninput()
{
    saveTempCopy(false);
}

void Tfrmquestioninput::buildUi()
{
    // Four panes side by side: list, details, content, source pages.
    auto *outer = new QHBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(splitter);

    // Parented to this widget, so the model lives as long as the workbench.
    m_model = new QuestionListModel(this);
    m_grid = makeReadOnlyGrid(splitter, QStringLiteral("DBGridEh1"), m_model);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Passes -1 when no row is current; onListRowChanged ignores negative rows.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { onListRowChanged(current.isValid() ? current.row() : -1); });

    // The build order fixes the splitter indices 0 to 3 that the stretch factors below refer to.
    buildDetails(splitter);
    buildContent(splitter);
    buildSourcePages(splitter);

    splitter->setObjectName(QStringLiteral("splitMain"));
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 2);
    splitter->setStretchFactor(2, 3);
    splitter->setStretchFactor(3, 3);
    // At 1024×768 the list still shows readable titles (about a fifth of the width).
    splitter->setSizes({220, 220, 300, 284});
    // The user's pane sizes are kept under this key and override the defaults set above.
    RememberSplitter(splitter, QStringLiteral("Tfrmquestioninput/splitMain"));
}

// 详细信息: title, catalog, kind, level, writer and remark.
void Tfrmquestioninput::buildDetails(QWidget *parent)
{
    // Groups the fields of the current question; the EditGuard watches the inputs inside it.
    m_details = new QGroupBox(QStringLiteral("详细信息"), parent);
    auto *grid = new QGridLayout(m_details);
    m_title = new QLineEdit(m_details);
    m_title->setObjectName(QStringLiteral("edtitle"));
    // The title is never typed; refreshTitle fills it from the draft's record.
    m_title->setReadOnly(true);
    captioned(m_title, QStringLiteral("标题"), grid, 0);

    auto *catalogRow = new QWidget(m_details);
    auto *catalogLayout = new QHBoxLayout(catalogRow);
    catalogLayout->setContentsMargins(0, 0, 0, 0);
    m_catalog = new QLineEdit(catalogRow);
    m_catalog->setObjectName(QStringLiteral("edcatalog"));
    m_catalog->setReadOnly(true);
    // The catalog is only chosen through this button; onPickCatalog asks the guard first.
    m_catalogButton = new QPushButton(QStringLiteral("..."), catalogRow);
    m_catalogButton->setObjectName(QStringLiteral("btncatalog"));
    m_catalogButton->setAccessibleName(QStringLiteral("选择类目"));
    m_catalogButton->setToolTip(QStringLiteral("选择类目"));
    m_catalogButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    catalogLayout->addWidget(m_catalog, 1);
    catalogLayout->addWidget(m_catalogButton);
    // The caption belongs to the read-only line edit but sits beside the row that also holds the
    // button.
    grid->addWidget(captionFor(m_catalog, QStringLiteral("类目"), m_details), 1, 0);
    grid->addWidget(catalogRow, 1, 1);
    connect(m_catalogButton, &QPushButton::clicked, this, &Tfrmquestioninput::onPickCatalog);

    m_kindBox = new QGroupBox(QStringLiteral("题型"), m_details);
    m_kindBox->setObjectName(QStringLiteral("dbrkind"));
    m_kindBox->setAccessibleName(QStringLiteral("题型"));
    auto *kindGrid = new QGridLayout(m_kindBox);
    m_kinds = new QButtonGroup(this);
    const TMainData &data = MainData();
    // Kind buttons carry the kind id in their "value" property, and setKindChoice and kindChoice
    // match on it rather than on the button id. Two buttons share a row: button 3 goes to row 1,
    // column 1.
    for (int i = 0; i < data.KindIds.size(); ++i) {
        auto *radio = new QRadioButton(data.KindNames.value(i), m_kindBox);
        radio->setObjectName(QStringLiteral("dbrkind_%1").arg(i));
        radio->setProperty("value", data.KindIds.at(i));
        kindGrid->addWidget(radio, i / 2, i % 2);
        m_kinds->addButton(radio, i);
    }
    grid->addWidget(m_kindBox, 2, 0, 1, 2);
    // idToggled also fires for the button being unchecked; only the newly checked one acts. During
    // loads showRecord calls showKind itself, so this call is skipped then.
    connect(m_kinds, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !m_loading) {
            touch(QStringLiteral("kind"));
            m_answerPages->showKind(kindChoice());
        }
    });

    m_levelBox = new QGroupBox(QStringLiteral("难度"), m_details);
    m_levelBox->setObjectName(QStringLiteral("dbrlevel"));
    m_levelBox->setAccessibleName(QStringLiteral("难度"));
    auto *levelGrid = new QGridLayout(m_levelBox);
    m_levels = new QButtonGroup(this);
    // Three level buttons per row: button 4 goes to row 1, column 1.
    for (int i = 0; i < LevelCodes.size(); ++i) {
        auto *radio = new QRadioButton(LevelNames.value(i), m_levelBox);
        radio->setObjectName(QStringLiteral("dbrlevel_%1").arg(i));
        radio->setProperty("value", LevelCodes.at(i));
        levelGrid->addWidget(radio, i / 3, i % 3);
        m_levels->addButton(radio, i);
    }
    grid->addWidget(m_levelBox, 3, 0, 1, 2);
    // No m_loading check is needed here because touch returns early while loading.
    connect(m_levels, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            touch(QStringLiteral("qlevel"));
    });

    // Editable, so a writer not in the teacher list can be typed; the length is capped at 50
    // characters. Every keystroke goes to the draft through touch.
    m_writer = new QComboBox(m_details);
    m_writer->setObjectName(QStringLiteral("ddbcwriter"));
    m_writer->setEditable(true);
    m_writer->addItems(data.TeacherNames);
    m_writer->lineEdit()->setMaxLength(50);
    captioned(m_writer, QStringLiteral("出题人"), grid, 4);
    connect(m_writer, &QComboBox::currentTextChanged, this, [this] { touch(QStringLiteral("writer")); });

    // The remark is capped at 200 characters, and every change goes through touch.
    m_memo = new QLineEdit(m_details);
    m_memo->setObjectName(QStringLiteral("memo"));
    m_memo->setMaxLength(200);
    captioned(m_memo, QStringLiteral("备注"), grid, 5);
    connect(m_memo, &QLineEdit::textChanged, this, [this] { touch(QStringLiteral("memo")); });
    // The spare row takes the extra height so the fields stay at the top.
    grid->setRowStretch(6, 1);

}

// 题目内容, the answer pages, 题目解析 and the buttons.
void Tfrmquestioninput::buildContent(QWidget *parent)
{
    // The middle pane: a vertical splitter of editors above a row of buttons.
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    // Body, answer and analysis share the column through handles the user can drag.
    auto *editors = new QSplitter(Qt::Vertical, content);
    editors->setObjectName(QStringLiteral("splitContent"));
    editors->setChildrenCollapsible(false);
    column->addWidget(editors, 1);
    // This local lambda hides the file-level captioned. It wraps an editor in a part with its
    // caption above and appends the part to the splitter.
    const auto captioned = [editors](const QString &caption, QWidget *editor) {
        auto *part = new QWidget(editors);
        auto *partColumn = new QVBoxLayout(part);
        partColumn->setContentsMargins(0, 0, 0, 0);
        editor->setParent(part);
        partColumn->addWidget(captionFor(editor, caption, part));
        partColumn->addWidget(editor, 1);
        editors->addWidget(part);
    };
    // Created on content and then reparented into its captioned part.
    m_body = new RichTextEdit(content);
    m_body->setObjectName(QStringLiteral("REquestion"));
    captioned(QStringLiteral("题目内容"), m_body);

    // Added between body and analysis, so the splitter order is body, answers, analysis, and the
    // stretch factors 3:1:2 follow that order.
    m_answerPages = new AnswerPages(QStringLiteral("PC"), editors, AnswerPages::Role::Key);
    editors->addWidget(m_answerPages);
    // The answer pages' fuzzy editor is handled like the other rich editors: modified flag, stored
    // form, context menu and undo.
    m_awb = m_answerPages->fuzzyEditor();
    // The changed signal carries a column name, which touch copies from the pages into the draft.
    connect(m_answerPages, &AnswerPages::changed, this, &Tfrmquestioninput::touch);

    m_analyse = new RichTextEdit(content);
    m_analyse->setObjectName(QStringLiteral("REanalyse"));
    captioned(QStringLiteral("题目解析"), m_analyse);
    editors->setStretchFactor(0, 3);
    editors->setStretchFactor(1, 1);
    editors->setStretchFactor(2, 2);
    RememberSplitter(editors, QStringLiteral("Tfrmquestioninput/splitContent"));

    // Kept as a member so the buttons row can be reached after construction.
    m_buttons = new QHBoxLayout;
    m_new = new QPushButton(QStringLiteral("新增"), content);
    m_new->setObjectName(QStringLiteral("BitBtn1"));
    m_save = new QPushButton(QStringLiteral("保存"), content);
    m_save->setObjectName(QStringLiteral("BitBtn2"));
    m_delete = new QPushButton(QStringLiteral("删除"), content);
    m_delete->setObjectName(QStringLiteral("BitBtn3"));
    m_buttons->addStretch(1);
    m_buttons->addWidget(m_new);
    m_buttons->addWidget(m_save);
    m_buttons->addWidget(m_delete);
    column->addLayout(m_buttons);
    connect(m_new, &QPushButton::clicked, this, &Tfrmquestioninput::onNew);
    connect(m_save, &QPushButton::clicked, this, &Tfrmquestioninput::onSave);
    connect(m_delete, &QPushButton::clicked, this, &Tfrmquestioninput::onDelete);
}

// 原始稿, the source text questions are cut from, and 搜索答案, where seekpane docks.
void Tfrmquestioninput::buildSourcePages(QWidget *parent)
{
    // Right pane: the source text on tab 0 and the search-answer page on tab 1.
    m_sourcePages = new QTabWidget(parent);
    m_sourcePages->setObjectName(QStringLiteral("pcanswer"));
    m_source = new RichTextEdit(m_sourcePages);
    m_source->setObjectName(QStringLiteral("rves"));
    m_source->setAccessibleName(QStringLiteral("原始稿"));
    m_sourcePages->addTab(m_source, QStringLiteral("原始稿"));
    m_searchPage = new QWidget(m_sourcePages);
    m_searchPage->setObjectName(QStringLiteral("TabSheet2"));
    m_sourcePages->addTab(m_searchPage, QStringLiteral("搜索答案"));
    m_sourcePages->setCurrentIndex(0);
    // Going back to the source tab ends the search helper. Starting it belongs to onFindAnswer,
    // not to this tab change.
    connect(m_sourcePages, &QTabWidget::currentChanged, this, [](int index) {
        if (index == 0)
            KillProcess(SeekPaneName);
    });
}

// Wraps a pointer-to-member slot in a named action owned by this widget. The action is only shown
// in the context menus built by buildMenus.
QAction *Tfrmquestioninput::addAction(const QString &name, const QString &caption, void (Tfrmquestioninput::*slot)())
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return action;
}

void Tfrmquestioninput::buildMenus()
{
    // Replaces an editor's default context menu with the given actions. The menu lives on the
    // stack for the blocking exec, and the actions, created once, are reused each time.
    const auto attach = [this](QTextEdit *editor, const QList<QAction *> &actions) {
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(editor, &QWidget::customContextMenuRequested, this, [editor, actions](const QPoint &pos) {
            QMenu menu(editor);
            menu.addActions(actions);
            menu.exec(editor->viewport()->mapToGlobal(pos));
        });
    };
    // Besides its own commands, each question editor offers its own formula action.
    attach(m_body, {addAction(QStringLiteral("actBodyPaste"), QStringLiteral("粘贴"), &Tfrmquestioninput::onBodyPaste),
                    addAction(QStringLiteral("actBodyClear"), QStringLiteral("清空"), &Tfrmquestioninput::onBodyClear),
                    addAction(QStringLiteral("actBodyUndo"), QStringLiteral("撤回"), &Tfrmquestioninput::onBodyUndo),
                    addAction(QStringLiteral("actFindAnswer"), QStringLiteral("找答案"), &Tfrmquestioninput::onFindAnswer),
                    addAction(QStringLiteral("actSimilar"), QStringLiteral("看相似"), &Tfrmquestioninput::onSimilar),
                    m_body->formulaAction()});
    attach(m_awb, {addAction(QStringLiteral("actAwbPaste"), QStringLiteral("粘贴"), &Tfrmquestioninput::onAwbPaste),
                   addAction(QStringLiteral("actAwbClear"), QStringLiteral("清空"), &Tfrmquestioninput::onAwbClear),
                   addAction(QStringLiteral("actAwbUndo"), QStringLiteral("撤回"), &Tfrmquestioninput::onAwbUndo),
                   m_awb->formulaAction()});
    attach(m_analyse,
           {addAction(QStringLiteral("actAnalysePaste"), QStringLiteral("粘贴"), &Tfrmquestioninput::onAnalysePaste),
            addAction(QStringLiteral("actAnalyseClear"), QStringLiteral("清空"), &Tfrmquestioninput::onAnalyseClear),
            addAction(QStringLiteral("actAnalyseUndo"), QStringLiteral("撤回"), &Tfrmquestioninput::onAnalyseUndo),
            m_analyse->formulaAction()});
    // The source menu cuts questions and answers out of the source text and also loads text into
    // it.
    attach(m_source,
           {addAction(QStringLiteral("actNewQuestion"), QStringLiteral("添加新题目"), &Tfrmquestioninput::onNewFromSource),
            addAction(QStringLiteral("actSplitWorksheet"), QStringLiteral("智能拆题"), &Tfrmquestioninput::onSplitWorksheet),
            addAction(QStringLiteral("actSetQuestion"), QStringLiteral("修改题目"), &Tfrmquestioninput::onBodyFromSource),
            addAction(QStringLiteral("actSetAnswer"), QStringLiteral("答案"), &Tfrmquestioninput::onAnswerFromSource),
            addAction(QStringLiteral("actSetAnalyse"), QStringLiteral("解析"), &Tfrmquestioninput::onAnalyseFromSource),
            addAction(QStringLiteral("actUndo"), QStringLiteral("撤销"), &Tfrmquestioninput::onUndoAll),
            addAction(QStringLiteral("actSourcePaste"), QStringLiteral("粘贴"), &Tfrmquestioninput::onSourcePaste),
            addAction(QStringLiteral("actSourceClear"), QStringLiteral("清空"), &Tfrmquestioninput::onSourceClear),
            addAction(QStringLiteral("actLoadTemp"), QStringLiteral("加载临时文件"), &Tfrmquestioninput::onLoadTemp),
            addAction(QStringLiteral("actOpenDocument"), QStringLiteral("打开Word文档"), &Tfrmquestioninput::onOpenDocument)});
}

// ---- the current question

void Tfrmquestioninput::reloadList(const QString &gid)
{
    // The loading flag is saved and restored rather than cleared, so a reload inside another load
    // keeps the outer state, and the model reset does not reach onListRowChanged.
    const bool wasLoading = m_loading;
    m_loading = true;
    if (m_mode == Mode::Approval) {
        // The waiting questions a page at a time; a reload reads as many as were shown.
        const int level = CurrentUser.ApproveNum;
        const int page = QuestionStore::ApprovalPageSize;
        // Rounds the rows already shown up to whole pages, at least one. With pages of 20: 45
        // shown rows reread 60, and 0 rows reread 20.
        const int shown = qMax(page, (m_model->rowCount() + page - 1) / page * page);
        const QList<QuestionListRow> rows = QuestionStore::ApprovalRows(level, 0, shown);
        // Fewer rows than asked means the list is complete; for example, 52 returned of 60 ends
        // further fetching.
        m_model->setRows(rows, [level](int from, int count) { return QuestionStore::ApprovalRows(level, from, count); }, page,
                         rows.size() < shown);
    } else {
        // Detail reads only its own question; Entry reads the current user's entries, whole.
        m_model->setRows(m_mode == Mode::Detail ? QuestionStore::SingleRow(m_detailGid) : QuestionStore::EntryRows(CurrentUser.Id));
    }
    m_loading = wasLoading;
    // Without a gid, the question being shown is the one to keep.
    const QString target = gid.isEmpty() ? m_draft.record().gid : gid;
    // When the draft shown is that saved question, only the selection is restored so the form
    // keeps its state; any other target is read fresh. A new draft keeps the form and clears the
    // selection; a shown question that has left the list gives way to the first row or a blank
    // one.
    if (!target.isEmpty() && m_model->rowOf(target) >= 0) {
        if (target == m_draft.record().gid && !m_draft.isNew())
            selectListRow(target);
        else
            loadQuestion(target);
    } else if (m_draft.isNew()) {
        selectListRow(QString());
    } else {
        moveToFirstOrNew();
    }
}

// Makes the list show gid as current without loading it; an empty or absent gid clears the
// selection. The loading flag stops the resulting row change from posting or loading.
void Tfrmquestioninput::selectListRow(const QString &gid)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    const int row = m_model->rowOf(gid);
    if (row < 0)
        m_grid->selectionModel()->clear();
    else
        m_grid->selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_loading = wasLoading;
}

// User-driven row changes only. Reselecting the saved question already shown does nothing.
void Tfrmquestioninput::onListRowChanged(int row)
{
    if (m_loading || row < 0 || row >= m_model->rowCount())
        return;
    const QString gid = m_model->rows().at(row).gid;
    if (gid == m_draft.record().gid && !m_draft.isNew())
        return;
    guarded([&] {
        // When pending changes cannot be stored, the selection goes back to the question still on
        // screen so the list and the form agree.
        if (!postPending()) {
            selectListRow(m_draft.isNew() ? QString() : m_draft.record().gid);
            return;
        }
        // A row whose record can no longer be read causes the list to be reread.
        if (!loadQuestion(gid))
            reloadList();
    });
}

// A missing record leaves the form untouched and returns false.
bool Tfrmquestioninput::loadQuestion(const QString &gid)
{
    const std::optional<QuestionRecord> record = QuestionStore::Load(gid);
    if (!record)
        return false;
    showRecord(*record, false);
    return true;
}

// A blank question with nothing carried over is shown when the list is empty or its first record
// cannot be read.
void Tfrmquestioninput::moveToFirstOrNew()
{
    if (m_model->rowCount() > 0 && loadQuestion(m_model->rows().first().gid))
        return;
    startNewQuestion(QuestionRecord());
}

// Catalog, kind, level and writer carry over from the given record, so a run of similar questions
// needs fewer choices; everything else comes from QuestionRules::NewQuestion.
void Tfrmquestioninput::startNewQuestion(const QuestionRecord &from)
{
    QuestionRecord record = QuestionRules::NewQuestion();
    record.catalogid = from.catalogid;
    record.kind = from.kind;
    record.qlevel = from.qlevel;
    record.writer = from.writer;
    showRecord(record, true);
}

// All widgets are filled under the loading flag so their change signals do not reach touch and
// mark the draft changed. The draft is set first because refreshTitle reads it.
void Tfrmquestioninput::showRecord(const QuestionRecord &record, bool isNew)
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_draft.show(record, isNew);
    m_catalogCaption = QuestionStore::CatalogCaption(record.catalogid);
    m_catalog->setText(m_catalogCaption);
    setKindChoice(record.kind);
    // Cleared first so a record whose level is empty or not in LevelCodes shows no level.
    uncheckAll(m_levels);
    const int level = LevelCodes.indexOf(record.qlevel);
    if (level >= 0)
        m_levels->button(level)->setChecked(true);
    m_writer->setCurrentText(record.writer);
    m_memo->setText(record.memo);
    m_body->loadStored(record.question);
    m_answerPages->setValues({record.adx, record.adxt, record.apd, record.awbjq, record.awb});
    m_analyse->loadStored(record.analyse);
    m_answerPages->showKind(record.kind);
    refreshTitle();
    selectListRow(isNew ? QString() : record.gid);
    m_loading = wasLoading;
    // Saved questions in Entry and Approval open in browse mode; new ones and Detail mode are
    // editable at once.
    if (m_guard)
        m_guard->browse(!isNew && m_mode != Mode::Detail);
}

// Answer 0 lets the change through as an edit of the saved question. Answer 1 starts a new
// question, and the change goes on only if a new draft is really shown, since onNew stops when
// pending changes cannot be stored. Any other answer refuses the change.
bool Tfrmquestioninput::askNewOrEdit()
{
    const int answer = AskChoice(QStringLiteral("“%1”是已保存的题目。要修改这道题，还是新增一道题？").arg(m_draft.record().title),
                                 {QStringLiteral("修改这道题"), QStringLiteral("新增一道题"), QStringLiteral("取消")});
    if (answer == 0)
        return true;
    if (answer == 1) {
        onNew();
        return m_draft.isNew();
    }
    return false;
}

// An empty id leaves every kind unchecked.
void Tfrmquestioninput::setKindChoice(const QString &kindId)
{
    uncheckAll(m_kinds);
    for (QAbstractButton *b : m_kinds->buttons()) {
        if (!kindId.isEmpty() && b->property("value").toString() == kindId)
            b->setChecked(true);
    }
}

// Empty when no kind is checked.
QString Tfrmquestioninput::kindChoice() const
{
    QAbstractButton *b = m_kinds->checkedButton();
    return b ? b->property("value").toString() : QString();
}

// Empty when no level is checked.
QString Tfrmquestioninput::levelChoice() const
{
    QAbstractButton *b = m_levels->checkedButton();
    return b ? b->property("value").toString() : QString();
}

// Copies one widget's value into the draft under that column name. The catalog is set directly by
// onPickCatalog, and any other column name is left alone; the rich editors' text is gathered by
// richEdits when saving.
void Tfrmquestioninput::touch(const QString &column)
{
    if (m_loading)
        return;
    if (column == QLatin1String("kind"))
        m_draft.setField(column, kindChoice());
    else if (column == QLatin1String("qlevel"))
        m_draft.setField(column, levelChoice());
    else if (column == QLatin1String("writer"))
        m_draft.setField(column, m_writer->currentText());
    else if (column == QLatin1String("memo"))
        m_draft.setField(column, m_memo->text());
    else if (column == QLatin1String("adx") || column == QLatin1String("adxt") || column == QLatin1String("apd")
             || column == QLatin1String("awbjq"))
        m_draft.setField(column, m_answerPages->value(column));
}

bool Tfrmquestioninput::hasPendingChanges() const
{
    // The draft's own fields or any of the three rich editors count as pending.
    return m_draft.hasChanges() || m_body->isModified() || m_awb->isModified() || m_analyse->isModified();
}

// Only modified editors send their stored form. The body is also sent whenever the draft was cut
// from the source, and the plain body and answer are always sent.
QuestionDraft::RichEdits Tfrmquestioninput::richEdits() const
{
    QuestionDraft::RichEdits rich;
    if (m_body->isModified() || m_draft.isCut())
        rich.question = m_body->stored();
    if (m_awb->isModified())
        rich.awb = m_awb->stored();
    if (m_analyse->isModified())
        rich.analyse = m_analyse->stored();
    rich.bodyPlain = m_body->plain();
    rich.answerPlain = m_awb->plain();
    return rich;
}

QuestionRecord Tfrmquestioninput::currentRecord() const
{
    // The record as the form shows it now, without saving anything.
    return m_draft.current(richEdits());
}

void Tfrmquestioninput::refreshTitle()
{
    m_title->setText(m_draft.record().title);
    m_title->setCursorPosition(0); // a long title shows its start
}

void Tfrmquestioninput::post()
{
    // After the save the modified flags are cleared, so the same text is not counted as pending
    // again. The reload then finds the saved question by the draft's gid.
    m_draft.save(richEdits(), m_saveApproveLevel, m_mode == Mode::Detail);
    m_body->setUnmodified();
    m_awb->setUnmodified();
    m_analyse->setUnmodified();
    refreshTitle();
    reloadList();
}

// Returns guarded's result, which callers treat as whether the save went through.
bool Tfrmquestioninput::store()
{
    // What cannot be stored is refused with the reason; the typed text stays as it is.
    const QString refusal = m_draft.refusal(richEdits());
    if (!refusal.isEmpty()) {
        ShowInfo(refusal);
        return false;
    }
    return guarded([this] { post(); });
}

bool Tfrmquestioninput::postPending()
{
    // Nothing pending counts as success, so callers can move on.
    if (!hasPendingChanges())
        return true;
    return store();
}

// ---- buttons

void Tfrmquestioninput::onNew()
{
    // The current values are taken before postPending, whose save rereads the list. With an empty
    // list, m_remembered keeps whatever it held before.
    if (m_model->rowCount() > 0) {
        m_remembered = currentRecord();
        m_rememberedCaption = m_catalogCaption;
    }
    if (!postPending())
        return;
    guarded([this] { startNewQuestion(m_remembered); });
}

void Tfrmquestioninput::onSave()
{
    // Saving ends the search helper first.
    KillProcess(SeekPaneName);
    // A blank question nobody started (an empty list shows one) is nothing to store.
    if (m_draft.isNew() && !hasPendingChanges() && RichDocument::isEmptyText(*m_body->document())) {
        ShowInfo(QStringLiteral("没有要保存的题目，请先录入题目内容"));
        return;
    }
    // In Detail mode a successful save closes the dialog with OK through detailDone.
    if (store()) {
        ShowInfo(QStringLiteral("保存成功"));
        if (m_mode == Mode::Detail)
            emit detailDone();
    }
}

void Tfrmquestioninput::onDelete()
{
    // Nothing happens when no question with a gid is shown or the deletion is not confirmed.
    if (m_draft.record().gid.isEmpty() || ConfirmDelete(m_draft.record().title) != mrOk)
        return;
    // A new draft was never stored, so it counts as deleted at once; a stored one counts only when
    // ShowOutcome reports success.
    bool deleted = m_draft.isNew();
    if (!m_draft.isNew())
        guarded([&] { deleted = ShowOutcome(MainData().DeleteQuestion(m_draft.record().gid)); });
    if (!deleted)
        return;
    // What was shown is gone: nothing of it is pending any more.
    m_draft.clear();
    m_body->setUnmodified();
    m_awb->setUnmodified();
    m_analyse->setUnmodified();
    // In Detail mode the dialog closes instead of rereading the list.
    if (m_mode == Mode::Detail) {
        emit detailDone();
        return;
    }
    guarded([this] { reloadList(); });
}

void Tfrmquestioninput::onPickCatalog()
{
    // Choosing a catalog changes the question, so a saved question being browsed asks first.
    if (!m_guard->allowChange())
        return;
    // The picker starts at the draft's current catalog and leaves its choice in PickedCatalogId
    // and PickedCatalogCaption.
    if (!PickCatalogFrom(m_draft.current({}).catalogid, this))
        return;
    m_draft.setField(QStringLiteral("catalogid"), PickedCatalogId);
    m_catalogCaption = PickedCatalogCaption;
    m_catalog->setText(m_catalogCaption);
}

// ---- menus of the question's editors

void Tfrmquestioninput::onBodyPaste()
{
    // Each editor command asks the guard first, so browsing a saved question never changes it
    // without the choice in askNewOrEdit.
    if (!m_guard->allowChange())
        return;
    m_body->paste();
}

void Tfrmquestioninput::onBodyClear()
{
    if (!m_guard->allowChange())
        return;
    m_body->clearContent();
}

void Tfrmquestioninput::onBodyUndo()
{
    if (!m_guard->allowChange())
        return;
    m_body->undo();
}

void Tfrmquestioninput::onAwbPaste()
{
    if (!m_guard->allowChange())
        return;
    // The answer editor's commands follow the same guard as the body's.
    m_awb->paste();
}

void Tfrmquestioninput::onAwbClear()
{
    if (!m_guard->allowChange())
        return;
    m_awb->clearContent();
}

void Tfrmquestioninput::onAwbUndo()
{
    if (!m_guard->allowChange())
        return;
    m_awb->undo();
}

void Tfrmquestioninput::onAnalysePaste()
{
    if (!m_guard->allowChange())
        return;
    // The analysis editor's commands follow the same guard as the body's.
    m_analyse->paste();
}

void Tfrmquestioninput::onAnalyseClear()
{
    if (!m_guard->allowChange())
        return;
    m_analyse->clearContent();
}

void Tfrmquestioninput::onAnalyseUndo()
{
    if (!m_guard->allowChange())
        return;
    m_analyse->undo();
}

void Tfrmquestioninput::onSimilar()
{
    // Only a question with a gid can be compared with others.
    if (!m_draft.record().gid.isEmpty())
        ShowSimilar(m_draft.record().gid, this);
}

void Tfrmquestioninput::onFindAnswer()
{
    // The search title comes from the body's plain text; an empty one means there is nothing to
    // search with.
    const QString title = SearchRequest::titleOf(m_body->plain());
    if (title.isEmpty()) {
        ShowInfo(QStringLiteral("无法搜索答案"));
        return;
    }
    // The tab is switched before measuring so the search page has its shown size and position.
    m_sourcePages->setCurrentWidget(m_searchPage);
    // The page's rectangle in screen coordinates, where the helper is placed.
    const QRect page(m_searchPage->mapToGlobal(QPoint(0, 0)), m_searchPage->size());
    QWidget *top = window();
    // Measured as seekpane measures it, so the helper sees the same edges while nothing moves.
    const QRect frame = X11WindowFrame(top->winId()).value_or(top->frameGeometry());
    // The window id is passed so the helper can find the window it belongs to.
    ShowOutcome(StartAnswerSearch(SearchRequest::forPage(title, page, frame, quint64(top->winId()))));
}

// ---- the source editor

bool Tfrmquestioninput::requireSelection(const QString &message)
{
    // Shows the message and refuses when nothing is selected in the source.
    if (m_source->textCursor().hasSelection())
        return true;
    ShowInfo(message);
    return false;
}

// Moves the selection: it leaves the source and replaces all of the target's content. It goes
// through the clipboard, and when the clipboard does not hold the exact bytes afterwards, it is
// inserted directly instead.
void Tfrmquestioninput::moveSelectionInto(RichTextEdit *target)
{
    // No selection data means nothing moves and nothing changes.
    std::unique_ptr<QMimeData> mime(m_source->selectionMimeData());
    if (!mime)
        return;
    const QByteArray stored = mime->data(RichTextEdit::mimeType());
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership of the mime data.
    clipboard->setMimeData(mime.release());
    QTextCursor cursor = m_source->textCursor();
    cursor.removeSelectedText();
    m_source->setTextCursor(cursor);
    target->selectAll();
    target->clearContent();
    const QMimeData *pasted = clipboard->mimeData();
    if (pasted && pasted->hasFormat(RichTextEdit::mimeType()) && pasted->data(RichTextEdit::mimeType()) == stored) {
        target->paste();
    } else {
        // The clipboard did not take the selection: the piece must not get lost on the way.
        QMimeData direct;
        direct.setData(RichTextEdit::mimeType(), stored);
        target->insertMime(&direct);
    }
}

// The current values are captured before postPending, whose save and reload may change what the
// form shows.
void Tfrmquestioninput::onNewFromSource()
{
    if (!requireSelection(QStringLiteral("请选择内容再新增题目")))
        return;
    const QuestionRecord current = currentRecord();
    if (!postPending())
        return;
    guarded([&] {
        QuestionRecord record = QuestionRules::NewQuestion();
        record.catalogid = current.catalogid;
        record.kind = current.kind;
        record.qlevel = current.qlevel;
        record.writer = current.writer;
        // Marks the record as cut from the source, with the approval level used for saving.
        QuestionRules::MarkFromSource(record, m_saveApproveLevel);
        // The new record is shown before the move so the body it receives starts out blank.
        showRecord(record, true);
        moveSelectionInto(m_body);
        // The draft learns the cut body and answer text, and refreshTitle then rereads the draft's
        // title.
        m_draft.cutFromSource(m_body->plain(), m_awb->plain());
        refreshTitle();
    });
}

void Tfrmquestioninput::onSplitWorksheet()
{
    // Splitting needs source text; an empty source is refused with a hint.
    if (RichDocument::isEmptyText(*m_source->document())) {
        ShowInfo(QStringLiteral("原始稿中没有内容，请先粘贴或加载试卷"));
        return;
    }
    // Like onNewFromSource, the defaults are captured before pending changes are stored.
    const QuestionRecord current = currentRecord();
    if (!postPending())
        return;
    FilingChoice choice;
    choice.catalogId = current.catalogid;
    choice.qlevel = current.qlevel;
    choice.writer = current.writer;
    choice.saveApproveLevel = m_saveApproveLevel;
    int baseKind = 0;
    // The current kind is offered for its base type only when that type is 1 to 5; for example, a
    // kind whose base type is 3 fills kindIds[3].
    if (!current.kind.isEmpty() && guarded([&] { MainData().KindTypeOf(current.kind, baseKind); }) && baseKind >= 1
        && baseKind <= 5)
        choice.kindIds[std::size_t(baseKind)] = current.kind;
    WorksheetSplitDialog dialog(*m_source->document(), choice, this);
    // The dialog is not shown when it found no numbered question.
    if (dialog.questionCount() == 0) {
        ShowInfo(QStringLiteral("原始稿中没有找到带题号的题目（如“1.”“1、”“（1）”）"));
        return;
    }
    dialog.exec();
    // The list is reread only when the dialog saved something.
    if (dialog.savedCount() > 0)
        guarded([this] { reloadList(); });
}

// Replaces the target with the selected source text and stores at once. When the store is refused,
// the moved text stays in the target with the reason shown.
void Tfrmquestioninput::replaceFromSource(RichTextEdit *target, const QString &noSelectionMessage)
{
    if (!requireSelection(noSelectionMessage))
        return;
    moveSelectionInto(target);
    store();
}

void Tfrmquestioninput::onBodyFromSource()
{
    if (!m_guard->allowChange())
        return;
    replaceFromSource(m_body, QStringLiteral("请选择内容再修改题目"));
}

// The selection is read against the base type of the checked kind. A failed lookup stops here
// without a message of its own.
void Tfrmquestioninput::onAnswerFromSource()
{
    if (!m_guard->allowChange())
        return;
    if (!requireSelection(QStringLiteral("请选择内容再修改答案")))
        return;
    int baseKind = 0;
    if (!guarded([&] { MainData().KindTypeOf(kindChoice(), baseKind); }))
        return;
    const AnswerChange change = AnswerFromText(baseKind, selectedPlainText(m_source));
    if (!change.accepted()) {
        ShowInfo(change.refusal);
        return;
    }
    // Choice-style answers are written into the answer pages and copied to the draft, and the
    // source text stays where it is. Answers needing rich text move the selection into the answer
    // editor instead.
    if (change.column == QLatin1String("adx") || change.column == QLatin1String("adxt")
        || change.column == QLatin1String("apd") || change.column == QLatin1String("awbjq")) {
        m_answerPages->setValue(change.column, change.value);
        touch(change.column);
    } else if (change.movesRichText()) {
        moveSelectionInto(m_awb);
    }
    store();
}

void Tfrmquestioninput::onAnalyseFromSource()
{
    if (!m_guard->allowChange())
        return;
    replaceFromSource(m_analyse, QStringLiteral("请选择内容再修改题目解析"));
}

// Undoes one step in each of the four editors together, the source text included.
void Tfrmquestioninput::onUndoAll()
{
    if (!m_guard->allowChange())
        return;
    m_source->undo();
    m_body->undo();
    m_analyse->undo();
    m_awb->undo();
}

// Pasting into or clearing the source asks no guard, because the source text is not part of the
// question.
void Tfrmquestioninput::onSourcePaste()
{
    m_source->paste();
}

void Tfrmquestioninput::onSourceClear()
{
    m_source->clearContent();
}

namespace {

// The ini key differs per user, so each account finds only its own temporary copy.
QString tempCopyKey()
{
    return QStringLiteral("tmpinput_") + CurrentUser.fileName();
}

} // namespace

// Reads the path that saveTempCopy last recorded and appends that file's content to the source
// text.
void Tfrmquestioninput::onLoadTemp()
{
    const QString path = ReadIni(QStringLiteral("tmp"), tempCopyKey());
    if (path.isEmpty()) {
        ShowInfo(QStringLiteral("找不到保存的临时文件"));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        ShowInfo(QStringLiteral("临时文件不存在:") + path);
        return;
    }
    QTextCursor cursor(m_source->document());
    cursor.movePosition(QTextCursor::End);
    // One edit block, so a single undo removes the whole load. A new paragraph keeps loaded text
    // apart from existing text.
    cursor.beginEditBlock();
    if (!m_source->document()->isEmpty())
        cursor.insertBlock();
    QString error;
    const bool ok = RtfReader::readFile(path, cursor, &error);
    cursor.endEditBlock();
    if (!ok)
        ShowInfo(QStringLiteral("临时文件读取出错:") + path + (error.isEmpty() ? QString() : u' ' + error));
}

// 打开Word文档: the document is appended to the source text, ready for 智能拆题 or cutting by hand.
void Tfrmquestioninput::onOpenDocument()
{
    // An empty path means the user cancelled.
    const QString path = AskWordDocument();
    if (path.isEmpty())
        return;
    QTextCursor cursor(m_source->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (!m_source->document()->isEmpty())
        cursor.insertBlock();
    ReadWordDocument(path, cursor, this);
    cursor.endEditBlock();
    // The source tab is shown so the appended text is visible.
    m_sourcePages->setCurrentIndex(0);
}

// ---- closing

void Tfrmquestioninput::saveTempCopy(bool report)
{
    // Nothing is written for an empty source or before the source editor exists.
    if (!m_source || m_source->document()->isEmpty())
        return;
    // Each account keeps its own copy: on a shared staff-room computer one teacher's scrap text
    // is never offered to another.
    const QString dir = ExeDir() + QStringLiteral("tmp/") + CurrentUser.fileName() + u'/';
    QDir().mkpath(dir);
    // Each save gets a new stamped file name; the ini then points to the latest one, which
    // onLoadTemp reads.
    const QString path = dir + FileStamp() + QStringLiteral(".doc");
    QString error;
    if (RtfWriter::writeFile(*m_source->document(), path, &error)) {
        WriteIni(QStringLiteral("tmp"), tempCopyKey(), path);
    } else if (report) {
        ShowInfo(QStringLiteral("临时文件保存出错:") + error);
    }
}

// m_finished makes the save question come up once even when several closing paths call this. For
// example, a refused save in the Detail dialog resets the flag and returns before the temporary
// copy, so done keeps the dialog open and the next close asks again.
Tfrmquestioninput::Finish Tfrmquestioninput::finishWork()
{
    Finish finish = Finish::NothingToSave;
    if (!m_finished) {
        m_finished = true;
        // Changes not yet saved are not dropped silently.
        if (hasPendingChanges() && ConfirmSave() == mrOk)
            finish = store() ? Finish::Saved : Finish::SaveFailed;
    }
    if (finish == Finish::SaveFailed) {
        // The failure has been shown; the changes are still in the window and closing asks
        // about them again.
        m_finished = false;
        // In Entry and Approval a failed save still writes the temporary copy.
        if (m_mode == Mode::Detail)
            return finish;
    }
    saveTempCopy(true);
    // Only Detail mode ends the search helper here.
    if (m_mode == Mode::Detail)
        KillProcess(SeekPaneName);
    return finish;
}

void Tfrmquestioninput::closeEvent(QCloseEvent *event)
{
    // The main window closes its module whatever happens here: a failed save has been shown by
    // then, and the window is not asked about again.
    if (finishWork() == Finish::SaveFailed)
        m_finished = true;
    // The close goes on; the event is not ignored.
    QWidget::closeEvent(event);
}

} // namespace lv
