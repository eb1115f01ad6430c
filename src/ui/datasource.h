#pragma once
// DataSource: the link between one DataSet and the views that show it. Views bind to a source;
// the source can be pointed at another data set, and every view follows.

#include "data/dataset.h"

#include <QObject>
#include <QPointer>

namespace ui {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(data::DataSet *dataSet = nullptr, QObject *parent = nullptr);
    data::DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(data::DataSet *dataSet);

Q_SIGNALS:
    // The data set was replaced, opened, closed or re-read: views rebuild.
    void reset();
    // The current row moved or one of its values changed (the data-changed event).
    void dataChanged();

private:
    QPointer<data::DataSet> m_dataSet;
    QMetaObject::Connection m_reset, m_current;
};

} // namespace ui
