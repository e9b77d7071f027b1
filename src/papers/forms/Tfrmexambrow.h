#pragma once
#include "papers/PaperRules.h"
#include "papers/documents/PaperDocuments.h"

#include <QDialog>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;

namespace lv {

class RichTextEdit;

// 试卷浏览: the recorded papers, newest first; a double click opens the paper.
class Tfrmexambrow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexambrow)
public:
    explicit Tfrmexambrow(QWidget *parent = nullptr);

    void BitBtn1Click();
    // Opens the paper of a row in 试卷明细 (modal).
    void openRow(int row);
    const QList<SavedPaperRow> &rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_name = nullptr;
    QTableWidget *m_grid = nullptr;
    QLabel *m_footer = nullptr;
    QList<SavedPaperRow> m_rows;
    bool m_shown = false;
};

// 试卷明细: a recorded paper and its answers, written again under a typed name.
class Tfrmexammainshow final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexammainshow)
public:
    Tfrmexammainshow(const QString &paperId, QWidget *parent = nullptr);

    bool loaded() const { return m_loaded; }
    void BitBtn1Click();
    void exportPdfClick();

private:
    void writeFiles(PaperFileFormat format);

    SavedPaper m_paper;
    bool m_loaded = false;
    QTabWidget *m_pc = nullptr;
    RichTextEdit *m_rve1 = nullptr;
    RichTextEdit *m_rve2 = nullptr;
    QLineEdit *m_filename = nullptr;
};

} // namespace lv
