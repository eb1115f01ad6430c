#pragma once
// The statistics panel (planpanel) of the listing workspace: trade type, year and statistic, and
// the bar chart of one year from one of the six statistics tables, rebuilt on every change.

#include <QList>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QGraphicsItem;
class QGroupBox;

namespace data {
class DataSet;
}

namespace deals {

class BarChart;

class StatisticsPanel : public QWidget {
    Q_OBJECT
public:
    // Opens its chart query `planQuery` on `connection` (the workspace's "csfg") with the sale
    // units of 2002, and offers the years 2002 to 2004, every later year the statistics tables
    // hold and the current year; the year box opens on the latest year the tables hold (this
    // year when they are empty). DataError when the store fails.
    explicit StatisticsPanel(const QString &connection, QWidget *parent = nullptr);
    ~StatisticsPanel() override;

    // Rebuilds the chart for the chosen trade type, year and statistic. A year that is not a
    // whole number shows the conversion error and leaves the chart empty.
    void changedbchar();

    data::DataSet *planQuery() const { return m_planQuery; }

private:
    void build();
    struct Years {
        QStringList items;  // the year box's list
        QString opening;    // the year it opens on
    };
    Years years() const;
    void rebuild();

    QString m_connection;
    data::DataSet *m_planQuery;
    QGroupBox *m_tradeTypes = nullptr;   // planRadioGroup1
    QButtonGroup *m_tradeType = nullptr;
    QComboBox *m_year = nullptr;         // planComboBox
    QGroupBox *m_statistics = nullptr;   // planRadioGroup2
    QButtonGroup *m_statistic = nullptr;
    BarChart *m_chart = nullptr;         // DBChart1 with Series1
};

} // namespace deals
