#pragma once
#include "bank/forms/WorksheetFiler.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QListWidget;
class QTableWidget;

namespace lv {

// 智能拆题: the questions cut out of the source document in a grid the teacher corrects (kind,
// answer) before 保存全部 files them under the chosen catalog, level, writer and kinds. Lines that
// belong to no question are listed below the grid. 打开Word文档 splits a Word document instead.
class WorksheetSplitDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorksheetSplitDialog)
public:
    WorksheetSplitDialog(const QTextDocument &source, const FilingChoice &defaults, QWidget *parent = nullptr);

    int questionCount() const;
    int savedCount() const { return m_saved; }
    // Files every listed question; the ones saved leave the grid, refused ones stay with the reason.
    void saveAll();
    // Splits the Word document at path instead of the source (asking first when questions are
    // listed); false when it was not read.
    bool openDocument(const QString &path);

private:
    void buildUi();
    void fillGrid();
    void pickCatalog();
    FilingChoice choice() const;
    SplitQuestion questionOfRow(int row) const;

    std::unique_ptr<QTextDocument> m_opened; // a Word document opened here
    std::unique_ptr<WorksheetFiler> m_filer;
    WorksheetSplit m_split;
    FilingChoice m_choice;
    QList<int> m_rowQuestion; // grid row -> index in m_split.questions
    int m_saved = 0;

    QTableWidget *m_grid = nullptr;
    QListWidget *m_unplaced = nullptr;
    QLabel *m_catalog = nullptr;
    QComboBox *m_level = nullptr;
    QComboBox *m_writer = nullptr;
    QList<QComboBox *> m_kinds; // base kinds 1..5
};

} // namespace lv
