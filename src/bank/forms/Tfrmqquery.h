#pragma once
#include "bank/QuestionQuery.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QTableWidget;

namespace lv {

// 题目查询: picks one question of the bank by its title, within the caller's filter.
class Tfrmqquery final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmqquery)
public:
    explicit Tfrmqquery(const QuestionPickFilter &filter = {}, QWidget *parent = nullptr);

    void runQuery();
    // The current row; false when there is none.
    bool current(QString *gid, QString *title) const;

private:
    // Adds the next page when the grid is scrolled to its end (or does not fill its window yet).
    void fetchMoreIfAtEnd();
    void appendPage();

    QuestionPickFilter m_filter;
    QLineEdit *m_title = nullptr;
    QTableWidget *m_grid = nullptr;
    std::optional<QuestionQuery> m_query;
    QList<QuestionQueryPickRow> m_rows;
};

} // namespace lv
