/*
 * Matches one listing against the customers and lets the operator pick one of them.
 * chooseMatchingCustomer() checks the listing number, builds and runs the dialog inside
 * ui::guarded, and reads the pick once exec() has returned. The constructor loads the listing's
 * facts, turns them into a statement with customersFor() and opens it through runMatch() before it
 * makes the grid and the label, which both draw on the opened query. choose() records the pick,
 * and without it the result stays 0.
 */
#include "customers/matchdialog.h"

#include "common/dataerror.h"
#include "customers/matching.h"
#include "customers/rowchoice.h"
#include "data/dataset.h"
#include "ui/datagrid.h"
#include "ui/datasource.h"
#include "ui/accessibility.h"
#include "ui/keyboard.h"
#include "ui/messages.h"
#include "ui/operatorrole.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace customers {

using namespace Qt::Literals::StringLiterals;

CustomerMatchDialog::CustomerMatchDialog(const QString &connection, qint64 listing, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"matchcustomerform"_s);
    setWindowTitle(u"匹配客户"_s);
    const std::optional<ListingFacts> facts = listingFacts(connection, listing);
    if (!facts)
        throw common::DataError(u"没有中介编号为 %1 的房源"_s.arg(listing));

    m_matches = data::ownedBy(this, data::DataSet::query(connection));
    m_matches->setObjectName(u"matchcustomerquery"_s);
    // The operator's role shapes the statement itself: without the right to read a listing's
    // district or place, the match is made without that condition.
    runMatch(m_matches, customersFor(*facts, data::rights::roleOf(ui::operatorRole::role())));

    auto *source = new ui::DataSource(m_matches, this);
    m_grid = new ui::DataGrid(this);
    m_grid->setObjectName(u"matchCustomerGrid"_s);
    m_grid->setAccessibleName(u"匹配的客户"_s);
    m_grid->setReadOnly(true);
    m_grid->setDataSource(source);
    onRowChosen(m_grid, [this] { choose(); });

    m_count = new QLabel(u"中介编号 %1 的房源（%2，%3）符合 %4 位客户的需求；双击一位客户转到客源管理。"_s
                             .arg(listing).arg(facts->tradeType, facts->use).arg(m_matches->recordCount()),
                         this);
    m_count->setObjectName(u"matchCustomerCount"_s);
    m_close = new QPushButton(u"关  闭(&C)"_s, this);
    m_close->setObjectName(u"matchCustomerClose"_s);
    m_close->setAccessibleName(ui::accessibleText(m_close->text()));
    ui::pressOnEnter(m_close);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_count);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(760, 420);
    m_grid->setFocus();
}

int CustomerMatchDialog::matchCount() const
{
    return m_matches->recordCount();
}

void CustomerMatchDialog::choose()
{
    // Without a current row, as when no customer matched, Enter does nothing and the dialog stays
    // open.
    if (!m_matches->isOpen() || m_matches->position() < 0)
        return;
    m_chosen = m_matches->integer(u"编号"_s);
    accept();
}

qint64 chooseMatchingCustomer(QWidget *parent, const QString &connection, qint64 listing)
{
    if (listing <= 0) {
        ui::information(parent, u"请先选定一套房源"_s);
        return 0;
    }
    // Declared outside the guarded block, so that 0 is returned when the constructor throws as
    // well as when the dialog is closed without a choice.
    qint64 chosen = 0;
    ui::guarded(parent, [&] {
        CustomerMatchDialog dialog(connection, listing, parent);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.chosenCustomer();
    });
    return chosen;
}

} // namespace customers
