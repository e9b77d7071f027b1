#pragma once
#include "bank/SimilarPairs.h"

#include <QWidget>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextBrowser;

namespace lv {

// 类似题: the pairs of similar questions found by the compare engine. As a module it lists every
// pair; for one question (ShowSimilar) it lists that question's pairs with it first and offers no
// deleting.
class Tfrmqcompare final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tfrmqcompare)
public:
    explicit Tfrmqcompare(QWidget *parent = nullptr, const QString &gid = {});

    void runQuery();
    const QList<SimilarPairRow> &rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showRow(int row);
    void deleteQuestion(bool first);

    const QString m_gid;
    bool m_shown = false;
    QLineEdit *m_threshold = nullptr;
    QTableWidget *m_grid = nullptr;
    QGroupBox *m_group1 = nullptr;
    QGroupBox *m_group2 = nullptr;
    QTextBrowser *m_view1 = nullptr;
    QTextBrowser *m_view2 = nullptr;
    QPushButton *m_delete1 = nullptr;
    QPushButton *m_delete2 = nullptr;
    QList<SimilarPairRow> m_rows;
};

} // namespace lv
