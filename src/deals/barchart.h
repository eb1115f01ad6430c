#pragma once
// DBChart1: a bar chart of one series (Series1) on Qt Charts, one bar per row in row order, each
// bar with a mark 20 pixels above it that gives its share of the sum in per cent.

#include <QChartView>
#include <QList>
#include <QStringList>

class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QValueAxis;

namespace deals {

class BarChart : public QChartView {
    Q_OBJECT
public:
    explicit BarChart(QWidget *parent = nullptr);

    // The bars, in order: their labels and heights. Empty lists clear the chart.
    void setBars(const QStringList &labels, const QList<double> &values);
    void clearBars() { setBars({}, {}); }
    void setTitle(const QString &title);
    QString title() const;

    // The mark text of a bar's share: "25 %".
    static QString shareText(double value, double sum);

    // The key under which each mark's text item carries "Series1Mark" (QGraphicsItem::data).
    static constexpr int kMarkKey = 0;

private:
    void placeMarks();

    QChart *m_chart;
    QBarSeries *m_series;
    QBarSet *m_set;
    QBarCategoryAxis *m_labels;
    QValueAxis *m_heights;
    QList<double> m_values;
    QList<QGraphicsSimpleTextItem *> m_markTexts;
    QList<QGraphicsLineItem *> m_markLines;
};

} // namespace deals
