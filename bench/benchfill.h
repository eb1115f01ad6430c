#pragma once
// Listings generated in the embedded engine's own SQL for the benchmarks that need many of them
// quickly: one statement, every fourth with water and gas.

#include "data/database.h"

namespace bench {

inline void fillListings(int n)
{
    const data::db::Connection db = data::db::connect(QStringLiteral("bench"));
    data::db::execute(db, QStringLiteral("PRAGMA synchronous=OFF"), {});
    QString flags;
    for (const char *f : {"水", "电", "煤气", "闭路电视", "封阳台", "车库", "电话", "热水器", "空调", "彩电", "冰箱", "洗衣机", "家具", "推荐中介"})
        flags += QStringLiteral(",\"%1\"").arg(QString::fromUtf8(f));
    const QString values = QStringLiteral(
        "'东城区','阳光新村'||(i%50),'3幢2单元'||(i%900),98.5,80,3,6,CASE WHEN i%3=0 THEN '租赁' ELSE '买卖' END,'居住用房','二手房','商品房',"
        "'南北通透采光好','王先生','88001234','1280001','wang@example.com','A001','南',3,2,1,'321',1500,85.5,"
        "i%4=0,1,i%4=0,0,0,0,1,0,1,0,1,0,i%2,0,'精装修','2004-03-07','大套','1998','1'");
    data::db::execute(db, QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
        "INSERT INTO house (地区,地点,位置,建筑面积,使用面积,层次,楼高,交易类型,房屋用途,房屋类型,房屋性质,备注说明,联系人,联系电话,BP机,email,"
        "提供者帐号,朝向,房型室,房型厅,房型卫,房型,月租金,销售价%2,详情,登记日期,套型,建筑年份,数据性质) "
        "SELECT %3 FROM n").arg(n).arg(flags, values).replace(QStringLiteral(",\"推荐中介\",详情"), QStringLiteral(",\"推荐中介\",详情")), {});
}

} // namespace bench
