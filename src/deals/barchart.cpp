/*
 * Draws one series of bars, each with a percentage text and a line down to the bar's top. setBars
 * replaces everything shown: it drops the old marks, refills the bar set and both axes, makes new
 * marks and has placeMarks position them. placeMarks runs again whenever the plot area changes,
 * since the marks are plain graphics items that the chart does not lay out. It reads the stored
 * values, texts and lines by one shared index, so these lists must stay in step.
 */
#include "deals/barchart.h"

#include "common/textforms.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QLinearGradient>
#include <QValueAxis>
#include <cmath>

namespace deals {

namespace {

constexpr int kMarkLift = 20; // pixels between a bar's top and its mark
const QColor kTeal(0, 128, 128);

} // namespace

BarChart::BarChart(QWidget *parent)
    : QChartView(parent), m_chart(new QChart), m_series(new QBarSeries), m_set(new QBarSet(QString())),
      m_labels(new QBarCategoryAxis), m_heights(new QValueAxis)
{
    setObjectName(QStringLiteral("DBChart1"));
    setRenderHint(QPainter::Antialiasing);
    setChart(m_chart);
    m_chart->setObjectName(QStringLiteral("DBChart1Chart"));
    m_series->setObjectName(QStringLiteral("Series1"));
    m_set->setColor(kTeal);
    m_set->setBorderColor(kTeal.darker(130));
    m_series->append(m_set);
    m_chart->addSeries(m_series);
    m_chart->addAxis(m_labels, Qt::AlignBottom);
    m_chart->addAxis(m_heights, Qt::AlignLeft);
    // An axis can be attached only once both it and the series belong to the chart.
    m_series->attachAxis(m_labels);
    m_series->attachAxis(m_heights);
    m_chart->legend()->hide();

    QFont titleFont(QStringLiteral("宋体"));
    titleFont.setPixelSize(16);
    m_chart->setTitleFont(titleFont);
    m_chart->setTitleBrush(QColor(Qt::blue));
    // Background from white to orange; the back wall lets it show through.
    QLinearGradient background(0, 0, 0, 1);
    background.setCoordinateMode(QGradient::ObjectBoundingMode);
    background.setColorAt(0, Qt::white);
    background.setColorAt(1, QColor(255, 128, 64));
    m_chart->setBackgroundBrush(background);
    m_chart->setPlotAreaBackgroundVisible(false);
    setBackgroundBrush(Qt::white);

    connect(m_chart, &QChart::plotAreaChanged, this, &BarChart::placeMarks);
    clearBars();
}

QString BarChart::shareText(double value, double sum)
{
    // A zero sum gives 0 instead of a division by zero. Otherwise the share is rounded to two
    // decimals: 1 of 3 is 33.333…, times 100 rounds to 3333, which gives 33.33.
    const double percent = sum != 0 ? value * 100.0 / sum : 0.0;
    return common::text::fromFloat(std::round(percent * 100.0) / 100.0) + QStringLiteral(" %");
}

void BarChart::setTitle(const QString &title)
{
    m_chart->setTitle(title);
    setAccessibleName(title);
}

QString BarChart::title() const
{
    return m_chart->title();
}

void BarChart::setBars(const QStringList &labels, const QList<double> &values)
{
    // The marks go first: the axis changes below can move the plot area and so call placeMarks,
    // which then finds an empty list and does nothing.
    qDeleteAll(m_markTexts);
    qDeleteAll(m_markLines);
    m_markTexts.clear();
    m_markLines.clear();
    m_values = values;

    // The category axis takes each label once: a repeated label gets invisible marks to stay apart.
    QStringList categories;
    for (const QString &label : labels) {
        QString c = label;
        // Three labels "A" become "A", "A" plus one mark and "A" plus two.
        while (categories.contains(c))
            c += QChar(0x200B);
        categories << c;
    }
    m_set->remove(0, m_set->count());
    m_labels->clear();
    m_labels->append(categories);
    // An axis without categories keeps drawing the labels and grid lines it last had: an empty
    // chart hides the axis.
    m_labels->setVisible(!categories.isEmpty());
    m_set->append(values);

    double sum = 0, top = 0;
    for (double v : values) {
        sum += v;
        top = std::max(top, v);
    }
    // A fifth of headroom leaves space for the marks: a top of 50 asks for 0 to 60. Without a
    // positive value the range is 0 to 1, so it never collapses.
    m_heights->setRange(0, top > 0 ? top * 1.2 : 1.0);
    m_heights->applyNiceNumbers();
    m_heights->setLabelFormat(QStringLiteral("%g"));

    QFont markFont = font();
    for (double v : values) {
        auto *text = new QGraphicsSimpleTextItem(shareText(v, sum), m_chart);
        text->setData(kMarkKey, QStringLiteral("Series1Mark"));
        text->setFont(markFont);
        text->setZValue(10);
        auto *line = new QGraphicsLineItem(m_chart);
        line->setPen(QPen(Qt::black, 1));
        line->setZValue(10);
        m_markTexts << text;
        m_markLines << line;
    }
    // New values may leave the plot area as it was, and then no signal would place the new marks.
    placeMarks();

    QStringList spoken;
    // Takes the caller's labels, free of the invisible marks.
    for (int i = 0; i < values.size(); ++i)
        spoken << QStringLiteral("%1：%2（%3）").arg(labels.value(i), common::text::fromFloat(values[i]), shareText(values[i], sum));
    setAccessibleDescription(spoken.isEmpty() ? QStringLiteral("没有数据") : spoken.join(QStringLiteral("；")));
}

void BarChart::placeMarks()
{
    for (int i = 0; i < m_markTexts.size(); ++i) {
        // Bar i is centred on x = i of the category axis. Scene y grows downwards, so lifting a
        // mark means subtracting: a top at 200 puts the text's lower edge at 180.
        const QPointF top = m_chart->mapToPosition(QPointF(i, m_values[i]), m_series);
        QGraphicsSimpleTextItem *text = m_markTexts[i];
        const QRectF box = text->boundingRect();
        const QPointF markBottom(top.x(), top.y() - kMarkLift);
        text->setPos(markBottom.x() - box.width() / 2, markBottom.y() - box.height());
        m_markLines[i]->setLine(QLineF(top, markBottom));
    }
}

} // namespace deals
