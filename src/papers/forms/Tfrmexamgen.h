#pragma once
#include "core/MainData.h"
#include "papers/PaperRules.h"
#include "papers/documents/PaperDocuments.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace lv {

class RichTextEdit;

// 试卷生成: a paper drawn from the approved questions of the ticked catalogs by the rule grid,
// its documents, export, recording and usage counting.
class Tfrmexamgen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmexamgen)
public:
    explicit Tfrmexamgen(QWidget *parent = nullptr);

    // The steps of the buttons, callable from tests.
    void BBexamClick();
    void N1Click();
    void BitBtn1Click();
    void exportPdfClick();
    // A and B versions of the paper with their own keys (导出A/B卷).
    void writeVersions();
    QString fileBase() const;
    void BitBtn2Click();
    void BitBtn3Click();

    const QList<RuleRow> &ruleRows() const { return m_rules; }
    const QList<PickedQuestion> &picks() const { return m_picks; }
    // The grid cells of the kind rows as typed.
    QList<RuleGridRow> gridRows() const;
    // The ids of the ticked catalogs, in list order.
    QStringList rangeIds() const;

private:
    void InitRuleGrid();
    void recalcTotals(int row, int column);
    void onTicked(QTreeWidgetItem *item);
    void RefreshDocuments();
    void fillPickGrid();
    void writeFiles(PaperFileFormat format);
    bool hasPaper() const { return m_hasPaper && !m_picks.isEmpty(); }

    QTabWidget *m_pc = nullptr;
    QTreeWidget *m_lv = nullptr;
    RichTextEdit *m_head = nullptr;
    QLineEdit *m_count = nullptr;
    QComboBox *m_genkind = nullptr;
    QLineEdit *m_examname = nullptr;
    QTableWidget *m_sg = nullptr;
    QWidget *m_panel = nullptr;
    RichTextEdit *m_rve1 = nullptr;
    RichTextEdit *m_rve2 = nullptr;
    QTableWidget *m_pickGrid = nullptr;

    QList<CatalogListRow> m_catalogs;
    QStringList m_kindIds;
    QList<RuleRow> m_rules;
    QList<PickedQuestion> m_picks;
    bool m_hasPaper = false;
    bool m_ticking = false;
    bool m_filling = false;
};

} // namespace lv
