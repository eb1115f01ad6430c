/*
 * Passes on the signals of the data set it currently points at, so views connected here need no
 * new connections when that data set is swapped or cleared.
 */
#include "ui/datasource.h"

#include "data/dataset.h"

namespace ui {

DataSource::DataSource(data::DataSet *dataSet, QObject *parent) : QObject(parent)
{
    setDataSet(dataSet);
}

void DataSource::setDataSet(data::DataSet *dataSet)
{
    // Otherwise the previous data set would go on driving the views.
    disconnect(m_reset);
    disconnect(m_current);
    m_dataSet = dataSet;
    if (dataSet) {
        m_reset = connect(dataSet, &data::DataSet::reset, this, &DataSource::reset);
        m_current = connect(dataSet, &data::DataSet::currentChanged, this, &DataSource::dataChanged);
    }
    Q_EMIT reset();
    Q_EMIT dataChanged();
}

} // namespace ui
