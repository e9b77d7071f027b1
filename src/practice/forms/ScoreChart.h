#pragma once
#include "practice/ScoreReport.h"

#include <QWidget>

class QChartView;
class QValueAxis;

namespace lv {

// The score distribution as a bar chart, one bar per bin of the full score, with the mean and
// the median in its title.
class ScoreChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScoreChart)
public:
    explicit ScoreChart(QWidget *parent = nullptr);
    void setDistribution(const ScoreDistribution &d);
    QString title() const;
    // The axis of the number of students.
    QValueAxis *countAxis() const;

private:
    QChartView *m_view = nullptr;
};

} // namespace lv
