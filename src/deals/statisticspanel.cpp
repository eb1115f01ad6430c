/*
 * Charts one year of one trade type from whichever of six statistics tables the operator picks.
 * The constructor opens a first query, and build() lays out the controls, restores the remembered
 * year and trade type and only then connects their signals. From there a change runs through
 * changedbchar() into rebuild(), which reads the checked buttons and the year text afresh, reopens
 * the one shared query and hands labels and values to the chart. Button ids double as indexes into
 * the two constant tables, which ties the controls to the statements.
 */
#include "deals/statisticspanel.h"

#include "common/dataerror.h"
#include "common/integers.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "deals/barchart.h"
#include "deals/dealstatistics.h"
#include "ui/accessibility.h"
#include "ui/datagrid.h"
#include "ui/rememberedlayout.h"
#include "ui/messages.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <set>

namespace deals {

namespace {

// The items of planRadioGroup2, with the statement and the title of each chart.
struct Statistic {
    const char16_t *item;
    const char16_t *sql;
    const char16_t *title;
};
// The index is the button id in planRadioGroup2. rebuild() treats the six statements alike, so
// each must keep :atype as the first parameter and :year as the second, with the label in the
// third column and the value in the fourth.
constexpr Statistic kStatistics[] = {
    {u"套数(&C)", u"select * from count where 交易类型=:atype and 年份=:year order by 月份", u"销售套数统计表"},
    {u"金额(&M)", u"select * from money1 where 交易类型=:atype and 年份=:year order by 月份", u"销售金额统计表"},
    {u"面积(&A)", u"select * from area where 交易类型=:atype and 年份=:year order by 月份", u"销售面积统计表"},
    {u"房型(&T)", u"select * from model where 交易类型=:atype and 年份=:year order by 房型", u"销售房型统计表"},
    {u"层次(&F)", u"select * from floor where 交易类型=:atype and 年份=:year order by 层次", u"销售层次统计表"},
    {u"地点(&D)", u"select * from place where 交易类型=:atype and 年份=:year order by 地点", u"销售地点统计表"},
};

// The items of planRadioGroup1 and the trade type each stands for.
struct TradeChoice {
    const char16_t *item;
    const char16_t *tradeType;
};
// The index is both the button id and the number remembered under statistics/trade, so reordering
// these would change what a remembered choice means.
constexpr TradeChoice kTradeChoices[] = {{u"买  卖(&B)", u"买卖"}, {u"租  赁(&R)", u"租赁"}};

// Offered even when no table holds them. years() takes the last entry as the bound above which
// further years are added, so the list must stay ascending.
const QStringList kFirstYears = {QStringLiteral("2002"), QStringLiteral("2003"), QStringLiteral("2004")};

// Gives button i the id i and checks the first one, so items must not be empty. With 6 columns,
// item 5 lands in row 0, column 5.
QGroupBox *radioGroup(const char *name, const QString &caption, const QStringList &items, int columns, QButtonGroup **group,
                      QWidget *parent)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto *grid = new QGridLayout(box);
    *group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i], box);
        radio->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(i));
        radio->setAccessibleName(ui::accessibleText(items[i]));
        grid->addWidget(radio, i / columns, i % columns);
        (*group)->addButton(radio, i);
    }
    (*group)->button(0)->setChecked(true);
    return box;
}

} // namespace

// This first statement is fixed text without parameters, and rebuild() replaces it. No bars are
// drawn here; they come with the first changedbchar().
StatisticsPanel::StatisticsPanel(const QString &connection, QWidget *parent)
    : QWidget(parent), m_connection(connection),
      m_planQuery(data::ownedBy(this, data::DataSet::query(connection, QStringLiteral("select * from count where 交易类型='买卖' and 年份=2002 order by 月份"))))
{
    setObjectName(QStringLiteral("planpanel"));
    m_planQuery->setObjectName(QStringLiteral("planQuery"));
    m_planQuery->open();
    build();
}

StatisticsPanel::~StatisticsPanel() = default;

// Keeps the stored years apart from the years offered, so that the current year can be chosen
// without becoming the opening one. With 2003 and 2006 stored and 2025 the current year, the items
// are 2002, 2003, 2004, 2006 and 2025, and the box opens on 2006.
StatisticsPanel::Years StatisticsPanel::years() const
{
    std::set<int> stored;
    QStringList parts;
    for (const QString &t : statisticsTables())
        parts << QStringLiteral("select distinct 年份 from %1").arg(t);
    std::unique_ptr<data::DataSet> found(data::DataSet::query(m_connection, parts.join(QStringLiteral(" union "))));
    found->open();
    found->forEachRow([&stored](const QVector<QVariant> &row) {
        // A null year would convert to 0 and count as a stored year.
        if (!row.value(0).isNull())
            stored.insert(row.value(0).toInt());
        return true;
    });
    std::set<int> later = stored;
    later.insert(QDate::currentDate().year());
    Years out{kFirstYears, {}};
    for (int y : later)
        if (y > kFirstYears.last().toInt())
            out.items << QString::number(y);
    // The box opens on the latest year the statistics hold; without any, on this year.
    out.opening = QString::number(stored.empty() ? QDate::currentDate().year() : *stored.rbegin());
    return out;
}

void StatisticsPanel::build()
{
    QStringList trades, statistics;
    for (const TradeChoice &t : kTradeChoices)
        trades << QString::fromUtf16(t.item);
    for (const Statistic &s : kStatistics)
        statistics << QString::fromUtf16(s.item);
    m_tradeTypes = radioGroup("planRadioGroup1", QStringLiteral("交易类型："), trades, 2, &m_tradeType, this);
    m_statistics = radioGroup("planRadioGroup2", QStringLiteral("统计项目："), statistics, 6, &m_statistic, this);

    auto *yearBox = new QGroupBox(QStringLiteral("年份："), this);
    m_year = new QComboBox(yearBox);
    m_year->setObjectName(QStringLiteral("planComboBox"));
    m_year->setEditable(true);
    m_year->setInsertPolicy(QComboBox::NoInsert);
    const Years offered = years();
    m_year->addItems(offered.items);
    // The opening year can be missing from the list: when the tables hold only 1999, no item
    // stands for it, and the editable box takes it as text.
    if (const int at = int(offered.items.indexOf(offered.opening)); at >= 0)
        m_year->setCurrentIndex(at);
    else
        m_year->setEditText(offered.opening);
    // The trade type and year the operator chose last time.
    const QString year = ui::rememberedLayout::value(QStringLiteral("statistics/year")).toString();
    if (const int at = int(offered.items.indexOf(year)); at >= 0)
        m_year->setCurrentIndex(at);
    else if (common::text::toInteger(year))
        m_year->setEditText(year);
    // An unset value converts to 0, the first button. An id without a button gives null and leaves
    // the first one checked.
    if (QAbstractButton *trade = m_tradeType->button(ui::rememberedLayout::value(QStringLiteral("statistics/trade")).toInt()))
        trade->setChecked(true);
    m_year->setMinimumContentsLength(6);
    m_year->setAccessibleName(QStringLiteral("年份"));
    auto *yearLayout = new QHBoxLayout(yearBox);
    yearLayout->addWidget(m_year);

    m_chart = new BarChart(this);
    m_chart->setMinimumSize(480, 320);
    m_chart->setTitle(QString::fromUtf16(kStatistics[0].title));

    auto *choices = new QHBoxLayout;
    choices->addWidget(m_tradeTypes);
    choices->addWidget(yearBox);
    choices->addWidget(m_statistics, 1);
    auto *box = new QVBoxLayout(this);
    box->addLayout(choices);
    box->addWidget(m_chart, 1);

    // The connections must follow the restoring above: setting the year emits editTextChanged,
    // which would otherwise run rebuild() before m_chart exists.
    connect(m_tradeType, &QButtonGroup::idClicked, this, [](int id) { ui::rememberedLayout::setValue(QStringLiteral("statistics/trade"), id); });
    connect(m_tradeType, &QButtonGroup::idClicked, this, &StatisticsPanel::changedbchar);
    connect(m_statistic, &QButtonGroup::idClicked, this, &StatisticsPanel::changedbchar);
    // Fires for each keystroke as well as for a pick from the list. Skipping empty text lets the
    // operator clear the box and type a new year without an error.
    connect(m_year, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!text.isEmpty()) {
            if (common::text::toInteger(text))
                ui::rememberedLayout::setValue(QStringLiteral("statistics/year"), text);
            changedbchar();
        }
    });
}

void StatisticsPanel::changedbchar()
{
    // rebuild() reports failures by throwing, and an exception must not escape a slot into Qt's
    // event loop.
    ui::guarded(this, [this] { rebuild(); });
}

void StatisticsPanel::rebuild()
{
    const Statistic &s = kStatistics[std::max(0, m_statistic->checkedId())];
    // Closing and clearing come before the year is checked, so a bad year or a failed query leaves
    // an empty chart instead of bars that no longer match the choices.
    m_planQuery->close();
    m_chart->clearBars();
    m_planQuery->setSql(QString::fromUtf16(s.sql));
    m_planQuery->bindText(0, QString::fromUtf16(kTradeChoices[m_tradeType->checkedId() == 0 ? 0 : 1].tradeType));
    const QString yearText = m_year->currentText();
    const auto year = common::text::toInteger(yearText);
    // Unparsable text and a number outside kIntegerRange both end here, before the value is bound.
    if (!year || !common::kIntegerRange.holds(*year))
        throw common::DataError(QStringLiteral("“%1”不是有效的整数值").arg(common::text::forMessage(yearText)));
    m_planQuery->bindInteger(1, *year);
    m_planQuery->open();

    QStringList labels;
    QList<double> values;
    const data::schema::Column labelColumn = m_planQuery->column(2);
    m_planQuery->forEachRow([&](const QVector<QVariant> &row) {
        labels << ui::shownText(labelColumn, data::DataSet::displayText(labelColumn, row.value(2)));
        // A null value converts to 0, so its label still gets a bar and the two lists stay equally
        // long.
        values << row.value(3).toDouble();
        return true;
    });
    m_chart->setBars(labels, values);
    m_chart->setTitle(QString::fromUtf16(s.title));
}

} // namespace deals
