#pragma once
// The listing search: the statement and parameter values for one row of condition boxes, and
// running it on a query. Plain values in, no widgets.

#include <QList>
#include <QString>
#include <QVariant>

namespace data {
class DataSet;
}

namespace listings {

// The text of one condition box and its first item, which means "any value".
struct SearchCondition {
    QString text;
    QString anyText;
    // A box on its first item, or one whose text was erased, sets no condition.
    bool isSet() const;
};

struct ListingSearch {
    QString tradeType;      // "买卖" or "租赁"
    bool shared = false;    // false: own listings (DataNature other than "2"); true: shared ones ("2")
    SearchCondition use;    // 房屋用途
    SearchCondition storey; // 层次
    SearchCondition layout; // 房型, "3室2厅"
    SearchCondition kind;   // 房屋类型
    // Ranges, each end optional (empty text): the price of the trade (销售价 in 万元 for a sale,
    // 月租金 in 元 for a rent) and the 建筑面积 in square metres.
    QString priceFrom = {}, priceTo = {}, areaFrom = {}, areaTo = {};
    // Text found anywhere in 地区, 地点, 位置, 联系人, 联系电话 or 备注说明.
    QString text = {};
};

struct SearchStatement {
    struct Parameter {
        QString name;
        QVariant value; // QString binds as text, int as integer
    };
    QString sql;
    QList<Parameter> parameters;
};

// The room and hall counts of a layout text "3室2厅"; DataError for any other form.
struct Layout {
    int rooms = 0;
    int halls = 0;
};
Layout parseLayout(const QString &text);

// The statement and its values; DataError (before anything runs) for a bad layout text, or a
// range end that is no number.
SearchStatement buildSearch(const ListingSearch &search);

// Builds the statement, then replaces the query's statement, binds and opens it. A bad layout
// text throws before the query is touched, so its previous result stays.
void runSearch(data::DataSet *query, const ListingSearch &search);

} // namespace listings
