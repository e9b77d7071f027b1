/*
 * Shows the questions SplitWorksheet finds in a document's lines in an editable grid and files
 * them with WorksheetFiler. Grid rows map to indexes in m_split.questions through m_rowQuestion,
 * which stays in step as saved rows are removed. questionOfRow merges a row's kind and answer
 * edits back into a copy of its split question. The filing choice combines the stored catalog with
 * the level, writer and kind combos, read at save time. openDocument replaces the filer, the split
 * and the grid together.
 */
#include "bank/forms/WorksheetSplitDialog.h"

#include "bank/forms/OpenWordDocument.h"
#include "bank/forms/Pickers.h"
#include "core/Common.h"
#include "core/DbError.h"
#include "core/MainData.h"
#include "core/Prompter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lv {

namespace {

enum Column { ColNumber, ColKind, ColBody, ColOptions, ColAnswer, ColAnalysis, ColNote, ColumnCount };

// QString::mid with take -1 returns the rest of the line, matching how richOf reads a negative
// take. A line index out of range gives an empty part.
QString piecesText(const QStringList &lines, const QList<LineRef> &pieces)
{
    QStringList parts;
    for (const LineRef &ref : pieces)
        parts << lines.value(ref.line).mid(ref.skip, ref.take).trimmed().replace(QChar(0xFFFC), QStringLiteral("[图片]"));
    return parts.join(QLatin1Char(' '));
}

QTableWidgetItem *readOnly(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Only the answer column stays editable. The tooltip shows text the narrow cell cuts off.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setToolTip(text);
    return item;
}

} // namespace

// m_filer is declared before m_split, so it exists when m_split's initializer reads its lines.
// Swapping the declarations would dereference a null filer.
WorksheetSplitDialog::WorksheetSplitDialog(const QTextDocument &source, const FilingChoice &defaults, QWidget *parent)
    : QDialog(parent)
    , m_filer(std::make_unique<WorksheetFiler>(source))
    , m_split(SplitWorksheet(m_filer->lines()))
    , m_choice(defaults)
{
    setObjectName(QStringLiteral("WorksheetSplitDialog"));
    setWindowTitle(QStringLiteral("智能拆题"));
    buildUi();
    fillGrid();
}

int WorksheetSplitDialog::questionCount() const
{
    // This falls as saveAll removes saved rows.
    return m_grid->rowCount();
}

void WorksheetSplitDialog::buildUi()
{
    auto *layout = new QVBoxLayout(this);
    auto *choices = new QGridLayout;
    layout->addLayout(choices);

    auto *catalogButton = new QPushButton(QStringLiteral("类目"), this);
    catalogButton->setObjectName(QStringLiteral("BBcatalog"));
    QString caption;
    try {
        caption = QuestionStore::CatalogCaption(m_choice.catalogId);
    } catch (const DbError &) {
        // The caption only informs; the catalog is checked again when saving.
    }
    m_catalog = new QLabel(caption, this);
    m_catalog->setObjectName(QStringLiteral("lbcatalog"));
    connect(catalogButton, &QPushButton::clicked, this, &WorksheetSplitDialog::pickCatalog);
    choices->addWidget(catalogButton, 0, 0);
    choices->addWidget(m_catalog, 0, 1, 1, 3);

    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("cblevel"));
    for (int i = 0; i < LevelCodes.size(); ++i)
        m_level->addItem(LevelNames.value(i), LevelCodes.at(i));
    // An unknown or empty default level falls back to the first entry.
    m_level->setCurrentIndex(qMax(0, LevelCodes.indexOf(m_choice.qlevel)));
    auto *levelLabel = new QLabel(QStringLiteral("难度"), this);
    levelLabel->setBuddy(m_level);
    choices->addWidget(levelLabel, 0, 4);
    choices->addWidget(m_level, 0, 5);

    m_writer = new QComboBox(this);
    m_writer->setObjectName(QStringLiteral("cbwriter"));
    m_writer->setEditable(true);
    m_writer->addItems(MainData().TeacherNames);
    m_writer->setCurrentText(m_choice.writer);
    auto *writerLabel = new QLabel(QStringLiteral("出题人"), this);
    writerLabel->setBuddy(m_writer);
    choices->addWidget(writerLabel, 0, 6);
    choices->addWidget(m_writer, 0, 7);

    const TMainData &data = MainData();
    for (int base = 1; base <= 5; ++base) {
        auto *combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("cbkind%1").arg(base));
        // Each combo lists only the kinds whose type equals its base kind, so a kind of another
        // base kind cannot be chosen for it.
        for (int i = 0; i < data.KindIds.size(); ++i)
            if (data.KindTypes.value(i).toInt() == base)
                combo->addItem(data.KindNames.value(i), data.KindIds.at(i));
        const int preset = combo->findData(m_choice.kindIds.at(std::size_t(base)));
        // Without a matching default the combo stays on its first kind. An empty combo gives an
        // empty kind id, which record refuses.
        if (preset >= 0)
            combo->setCurrentIndex(preset);
        auto *label = new QLabel(BaseKindName(base) + QStringLiteral("题型"), this);
        label->setBuddy(combo);
        // Row 1 holds the five pairs side by side; for example, base kind 3 takes columns 4 and 5.
        choices->addWidget(label, 1, (base - 1) * 2);
        choices->addWidget(combo, 1, (base - 1) * 2 + 1);
        // The combos are appended in base-kind order, and choice reads them as m_kinds.at(base -
        // 1).
        m_kinds << combo;
    }

    auto *splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(splitter, 1);
    m_grid = new QTableWidget(0, ColumnCount, splitter);
    m_grid->setObjectName(QStringLiteral("gridSplit"));
    m_grid->setAccessibleName(QStringLiteral("拆分结果"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("题型"), QStringLiteral("题目"),
                                       QStringLiteral("选项"), QStringLiteral("答案"), QStringLiteral("解析"),
                                       QStringLiteral("备注")});
    m_grid->horizontalHeader()->setSectionResizeMode(ColBody, QHeaderView::Stretch);
    m_grid->verticalHeader()->hide();

    auto *bottom = new QWidget(splitter);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    auto *unplacedLabel = new QLabel(QStringLiteral("未能归入题目的内容"), bottom);
    m_unplaced = new QListWidget(bottom);
    m_unplaced->setObjectName(QStringLiteral("lstUnplaced"));
    unplacedLabel->setBuddy(m_unplaced);
    bottomLayout->addWidget(unplacedLabel);
    bottomLayout->addWidget(m_unplaced);
    // The grid gets four parts of the height to the unplaced list's one.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);

    auto *buttons = new QHBoxLayout;
    auto *open = new QPushButton(QStringLiteral("打开Word文档"), this);
    open->setObjectName(QStringLiteral("BBopenDocument"));
    open->setToolTip(QStringLiteral("拆分一个Word文档中的题目"));
    buttons->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = AskWordDocument();
        if (!path.isEmpty())
            openDocument(path);
    });
    buttons->addStretch();
    auto *save = new QPushButton(QStringLiteral("保存全部"), this);
    save->setObjectName(QStringLiteral("BBsaveAll"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("BBclose"));
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &WorksheetSplitDialog::saveAll);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(1000, 640);
}

bool WorksheetSplitDialog::openDocument(const QString &path)
{
    // Cancelling keeps the current list. So does a failed read below, since nothing is replaced
    // until the document has been read.
    if (m_grid->rowCount() > 0 && AskOkCancel(QStringLiteral("打开的文档将取代列表中尚未保存的题目，是否继续？")) != mrOk)
        return false;
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    if (!ReadWordDocument(path, cursor, this))
        return false;
    // The filer refers to *document, and moving the unique_ptr keeps that address. Replacing
    // m_filer first means the old filer is gone before the document it referred to is freed.
    m_filer = std::make_unique<WorksheetFiler>(*document);
    m_opened = std::move(document);
    m_split = SplitWorksheet(m_filer->lines());
    fillGrid();
    return true;
}

void WorksheetSplitDialog::fillGrid()
{
    const QStringList &lines = m_filer->lines();
    m_rowQuestion.clear();
    m_unplaced->clear();
    // Setting the count to zero first drops the old items and cell widgets before the new rows are
    // made.
    m_grid->setRowCount(0);
    m_grid->setRowCount(int(m_split.questions.size()));
    for (int row = 0; row < m_split.questions.size(); ++row) {
        const SplitQuestion &q = m_split.questions.at(row);
        // Rows start in split order, so row i maps to question i.
        m_rowQuestion << row;
        m_grid->setItem(row, ColNumber, readOnly(q.number ? QString::number(q.number) : QString()));
        auto *kind = new QComboBox(m_grid);
        kind->setObjectName(QStringLiteral("cbrowkind%1").arg(row));
        for (int base = 1; base <= 5; ++base)
            kind->addItem(BaseKindName(base), base);
        // A base kind of 0 shows the first entry, and questionOfRow then files it as base kind 1.
        kind->setCurrentIndex(qMax(0, q.baseKind - 1));
        m_grid->setCellWidget(row, ColKind, kind);
        m_grid->setItem(row, ColBody, readOnly(piecesText(lines, q.body)));
        QStringList options;
        for (int i = 0; i < q.options.size(); ++i)
            options << QString(QChar(u'A' + i)) + QLatin1Char('.') + q.options.at(i);
        m_grid->setItem(row, ColOptions, readOnly(options.join(QLatin1Char(' '))));
        m_grid->setItem(row, ColAnswer, new QTableWidgetItem(q.answer));
        m_grid->setItem(row, ColAnalysis, readOnly(piecesText(lines, q.analysisLines)));
        m_grid->setItem(row, ColNote, readOnly(q.note));
    }
    for (int line : std::as_const(m_split.unplacedLines))
        m_unplaced->addItem(QStringLiteral("第%1行：%2").arg(line + 1).arg(lines.value(line).trimmed()));
}

void WorksheetSplitDialog::pickCatalog()
{
    // PickedCatalogId and PickedCatalogCaption are read only after the picker reports a choice.
    if (!PickCatalogFrom(m_choice.catalogId, this))
        return;
    m_choice.catalogId = PickedCatalogId;
    m_catalog->setText(PickedCatalogCaption);
}

FilingChoice WorksheetSplitDialog::choice() const
{
    // The catalog and saveApproveLevel come from m_choice; kindIds[0] keeps its default value.
    FilingChoice c = m_choice;
    c.qlevel = m_level->currentData().toString();
    c.writer = m_writer->currentText().trimmed();
    for (int base = 1; base <= 5; ++base)
        c.kindIds[std::size_t(base)] = m_kinds.at(base - 1)->currentData().toString();
    return c;
}

SplitQuestion WorksheetSplitDialog::questionOfRow(int row) const
{
    // This is a copy, so edits here never change m_split.
    SplitQuestion q = m_split.questions.at(m_rowQuestion.at(row));
    const auto *kind = qobject_cast<QComboBox *>(m_grid->cellWidget(row, ColKind));
    q.baseKind = kind->currentData().toInt();
    const QString answer = m_grid->item(row, ColAnswer)->text();
    // An unchanged answer keeps its answerLines, so the filer still builds the rich answer from
    // the source.
    if (answer != q.answer) {
        q.answer = answer;
        if (q.baseKind == 5) // a corrected essay answer is taken as typed, without the source formatting
            q.answerLines.clear();
    }
    return q;
}

void WorksheetSplitDialog::saveAll()
{
    const FilingChoice c = choice();
    // The catalog is checked once here, so an empty catalog does not give every row the same
    // refusal.
    if (c.catalogId.isEmpty()) {
        ShowInfo(QStringLiteral("请先选择类目"));
        return;
    }
    int saved = 0;
    QList<int> keep;
    QStringList failures;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        QString refusal;
        const std::optional<QuestionRecord> record = m_filer->record(questionOfRow(row), c, &refusal);
        if (record) {
            try {
                QuestionStore::Save(*record, true);
                ++saved;
                continue;
            } catch (const DbError &e) {
                // A database error is kept in the row's note, the same way as a refusal from
                // record.
                refusal = e.describe(QStringLiteral("数据库保存出错:"));
            }
        }
        m_grid->item(row, ColNote)->setText(refusal);
        m_grid->item(row, ColNote)->setForeground(Qt::red);
        keep << row;
        failures << refusal;
    }
    // Removing rows from the bottom keeps the indexes of the rows not yet visited valid. With
    // three rows and only row 1 kept, rows 2 and 0 go and m_rowQuestion becomes [1].
    for (int row = m_grid->rowCount() - 1; row >= 0; --row)
        if (!keep.contains(row)) {
            m_grid->removeRow(row);
            m_rowQuestion.removeAt(row);
        }
    // m_saved adds up over repeated saves, for savedCount.
    m_saved += saved;
    // The dialog closes only when no row was refused.
    if (keep.isEmpty()) {
        ShowInfo(QStringLiteral("已保存%1道题目").arg(saved));
        accept();
        return;
    }
    ShowInfo(QStringLiteral("已保存%1道题目，%2道未保存，请查看备注后修改再保存").arg(saved).arg(keep.size()));
}

} // namespace lv
