#pragma once
#include "practice/ScoreReport.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace lv {

class ScoreChart;

// 成绩查询: the attempts of every test with their final scores, the questions of one attempt,
// the spread of the listed scores, and an item analysis of one test.
class Tfrmscorebrow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmscorebrow)
public:
    explicit Tfrmscorebrow(QWidget *parent = nullptr);

    // The spread of the scores of every attempt searched for, read when first asked for.
    const ScoreDistribution &distribution();
    const QList<ItemFigures> &items() const { return m_items; }
    // Item analysis of the test chosen in the analysis page's list.
    void analyse();
    // The file the last export wrote.
    QString lastExport() const { return m_lastExport; }

private:
    void buildUi();
    void search();
    // Appends the next page of attempts (all that remain when all) to the list.
    void loadMore(bool all = false);
    // An administrator gives up a grader's claim on the chosen attempt still to grade.
    void releaseClaim();
    void showDetails();
    void showDistribution();
    void exportSummary();
    void exportSummaryXlsx();
    void exportDistribution();
    void exportItems(bool xlsx = false);
    QString exportPath(const QString &suffix, const QString &extension = QStringLiteral(".csv")) const;

    QLineEdit *m_testName = nullptr;
    QLineEdit *m_studentName = nullptr;
    QTabWidget *m_pages = nullptr;
    QStandardItemModel *m_summary = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTableView *m_summaryGrid = nullptr;
    QStandardItemModel *m_detail = nullptr;
    QTableView *m_detailGrid = nullptr;
    QLabel *m_detailFooter = nullptr;
    ScoreChart *m_chart = nullptr;
    QLabel *m_stats = nullptr;
    QComboBox *m_tests = nullptr;
    QStandardItemModel *m_itemModel = nullptr;
    QTableView *m_itemGrid = nullptr;

    static constexpr int AttemptsPerPage = 500;
    static constexpr int DetailPage = 1, ChartPage = 2;
    QString m_searchedTest, m_searchedStudent;
    int m_loaded = 0;             // attempts listed so far
    bool m_allLoaded = false;
    bool m_loading = false;
    bool m_columnSorted = false;  // the user sorted the list by a column
    QHash<QString, int> m_paperFull; // full scores of the papers met so far
    ScoreDistribution m_distribution;
    bool m_spreadRead = false;
    QList<ItemFigures> m_items;
    QString m_lastExport;
    bool m_studentOnServer = false;
};

} // namespace lv
