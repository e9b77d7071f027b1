/*
 * Draws a score distribution as one bar per bin inside a chart view. Each new distribution
 * replaces the whole chart, and countAxis and title read back from whichever chart is current.
 */
#include "practice/forms/ScoreChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QValueAxis>
#include <QVBoxLayout>

namespace lv {

ScoreChart::ScoreChart(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chartScores"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // An empty chart is installed at once so title and countAxis have a chart before any
    // distribution is set; countAxis returns null until then because that chart has no vertical
    // axis.
    m_view = new QChartView(new QChart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(m_view);
}

void ScoreChart::setDistribution(const ScoreDistribution &d)
{
    auto *chart = new QChart;
    auto *set = new QBarSet(tr("人数"));
    for (int c : d.counts)
        *set << c;
    auto *series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(d.labels);
    x->setTitleText(tr("分数段（满分%1）").arg(d.fullScore));
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    int top = 1;
    for (int c : d.counts)
        top = std::max(top, c);
    // Whole numbers of students on every tick: the step is whole and divides the top.
    const int step = std::max(1, (top + 7) / 8);
    top = (top + step - 1) / step * step;
    y->setRange(0, top);
    y->setTickCount(top / step + 1);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(tr("人数"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->legend()->hide();
    chart->setTitle(tr("成绩分布：%1人，平均分%2，中位数%3")
                        .arg(d.scored)
                        .arg(QString::number(d.mean, 'f', 2), QString::number(d.median, 'f', 2)));
    // QChartView::setChart releases the previous chart without deleting it, so it is deleted here
    // only after the view holds the new one.
    QChart *old = m_view->chart();
    m_view->setChart(chart);
    delete old;
}

QValueAxis *ScoreChart::countAxis() const
{
    const QList<QAbstractAxis *> axes = m_view->chart()->axes(Qt::Vertical);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(axes.constFirst());
}

QString ScoreChart::title() const
{
    return m_view->chart()->title();
}

} // namespace lv
