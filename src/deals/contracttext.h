#pragma once
// The two on-screen contracts as data: the sale contract (TbuyForm, table `buy`) and the lease
// (ThireForm, table `hire`), each one list of boxes with the contract text that runs before each
// box. The form is built, read and reset from that list.

#include <QList>
#include <QString>

namespace deals {

// Where the contracts are signed: the city and its housing authority that the clauses name, and
// the province whose authority supervises the lease form. One setting for both contracts.
struct ContractPlace {
    QString province;
    QString city;
    QString housingAuthority;
};
const ContractPlace &contractPlace();

// One box of a contract. Text markup: "\n" starts a line, "\t" moves to the right-hand column,
// and a line that starts with "#" is a title.
struct ContractBox {
    QString name;    // object name, e.g. "Edit8010"
    int column = 0;  // the contract table's column "1", "2", ... it is stored in
    QString before;  // contract text between the previous box and this one
    QString meaning; // what it holds, its accessible name
    int chars = 0;   // width in characters of the form's font; 0: to the end of the line
};

struct ContractLayout {
    QString formName;       // "TbuyForm"
    QString caption;        // window title
    QString table;          // "buy" / "hire"
    int pageHeight = 0;     // the page's height at least, in pixels
    QList<ContractBox> boxes;
    QString closing;        // text after the last box, before the "成  交" button
};

static constexpr int kContractPageWidth = 727;
// Characters of the form's font in one line of the page, which a box's `chars` are counted
// against; the printed contract keeps a box's share of the line.
static constexpr double kContractLineChars = (kContractPageWidth - 2 * 44) / 12.0;

const ContractLayout &saleContract();  // 36 boxes, Edit8010 to Edit8360
const ContractLayout &leaseContract(); // 47 boxes, Edit9010 to Edit9470

} // namespace deals
