// Forms built from their rows: each kind of box as its row says, typing kept to the row's keys and
// byte limit, Enter walking the boxes in row order, and the boxes placed where the rows say.

#include "support/typing.h"
#include "ui/formrows.h"
#include "ui/keyboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

using ui::BoxKeys;
using ui::BoxKind;
using ui::FormRow;

namespace {

FormRow row(const QString &name, const QString &label, BoxKind kind, ui::FormPlace place = {})
{
    FormRow r;
    r.objectName = name;
    r.label = label;
    r.kind = kind;
    r.place = place;
    return r;
}

// The line edit the operator types into: the box itself, or an editable combo box's.
QLineEdit *typedInto(QWidget *box)
{
    if (auto *combo = qobject_cast<QComboBox *>(box))
        return combo->lineEdit();
    return qobject_cast<QLineEdit *>(box);
}

} // namespace

class FormRowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxOfEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("accessibleName"); // the row's own; empty: the label's
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("namedAs");
        QTest::addColumn<bool>("tabStop");

        QTest::newRow("choice") << int(BoxKind::Choice) << "状    态：" << "" << false << "QComboBox" << "状态" << true;
        QTest::newRow("combo") << int(BoxKind::Combo) << "房屋用途：" << "" << false << "QComboBox" << "房屋用途" << true;
        QTest::newRow("edit named by its column") << int(BoxKind::Edit) << "到：" << "面积上限" << false << "QLineEdit" << "面积上限" << true;
        QTest::newRow("edit with an access key") << int(BoxKind::Edit) << "标题(&T)：" << "" << false << "QLineEdit" << "标题" << true;
        QTest::newRow("read only") << int(BoxKind::Edit) << "编号：" << "" << true << "QLineEdit" << "编号" << false;
        QTest::newRow("date") << int(BoxKind::Date) << "登记日期：" << "" << false << "ui::DatePicker" << "登记日期" << true;
        QTest::newRow("check") << int(BoxKind::Check) << "热水气(&B)" << "" << false << "QCheckBox" << "热水气" << true;
        QTest::newRow("text") << int(BoxKind::Text) << "内容：" << "" << false << "QPlainTextEdit" << "内容" << true;
    }

    // Each kind gets its control, named by the row, its label its buddy (a check box is its own
    // caption), named for assistive tools by the label or by the row.
    void boxOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QFETCH(QString, accessibleName);
        QFETCH(bool, readOnly);
        QFETCH(QString, className);
        QFETCH(QString, namedAs);
        QFETCH(bool, tabStop);

        QWidget form;
        FormRow r = row("box", label, BoxKind(kind));
        r.accessibleName = accessibleName;
        r.readOnly = readOnly;
        r.items = {"买卖", "租赁"};
        r.initial = "租赁";
        const ui::FormBox made = ui::makeFormBox(r, &form);
        QVERIFY(made.box);
        QCOMPARE(made.box->parentWidget(), &form);
        QCOMPARE(made.box->objectName(), QString("box"));
        QCOMPARE(QString(made.box->metaObject()->className()), className);
        QCOMPARE(made.box->accessibleName(), namedAs);
        QCOMPARE(bool(made.box->focusPolicy() & Qt::TabFocus), tabStop);
        if (BoxKind(kind) == BoxKind::Check) {
            QVERIFY(!made.label);
            QCOMPARE(qobject_cast<QCheckBox *>(made.box)->text(), label);
            return;
        }
        QVERIFY(made.label);
        QCOMPARE(made.label->text(), label);
        QCOMPARE(made.label->buddy(), made.box);
        if (auto *combo = qobject_cast<QComboBox *>(made.box)) {
            QCOMPARE(combo->isEditable(), BoxKind(kind) == BoxKind::Combo);
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->currentText(), QString("租赁")); // the row's initial text
        }
        if (auto *edit = qobject_cast<QLineEdit *>(made.box))
            QCOMPARE(edit->isReadOnly(), readOnly);
        if (auto *text = qobject_cast<QPlainTextEdit *>(made.box))
            QVERIFY(text->tabChangesFocus());
    }

    void typingKeptToTheRow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");

        QTest::newRow("digits") << int(BoxKind::Edit) << int(BoxKeys::Digits) << 0 << "1a2.3" << "123";
        QTest::newRow("decimal") << int(BoxKind::Edit) << int(BoxKeys::Decimal) << 0 << "1.2.5x" << "1.25";
        QTest::newRow("digits in a combo box") << int(BoxKind::Combo) << int(BoxKeys::Digits) << 0 << "-12" << "12";
        // A Chinese character counts two bytes; what does not fit is left out, what fits after it goes in.
        QTest::newRow("byte limit") << int(BoxKind::Edit) << int(BoxKeys::Any) << 5 << "和平里a" << "和平a"; // 里 would make six
        QTest::newRow("byte limit in a combo box") << int(BoxKind::Combo) << int(BoxKeys::Any) << 4 << "商住两用" << "商住";
        QTest::newRow("no limit") << int(BoxKind::Edit) << int(BoxKeys::Any) << 0 << "和平里3号" << "和平里3号";
    }

    // What the operator types is kept to the row's keys and bytes; a number box takes no
    // input-method text, which the key filter would not see.
    void typingKeptToTheRow()
    {
        QFETCH(int, kind);
        QFETCH(int, keys);
        QFETCH(int, maxBytes);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        const bool inputMethod = BoxKeys(keys) == BoxKeys::Any;

        QWidget form;
        FormRow r = row("box", "框：", BoxKind(kind));
        r.keys = BoxKeys(keys);
        r.maxBytes = maxBytes;
        QWidget *box = ui::makeFormBox(r, &form).box;
        QLineEdit *edit = typedInto(box);
        QVERIFY(edit);
        testing::typeText(edit, typed);
        QCOMPARE(edit->text(), kept);
        QCOMPARE(box->testAttribute(Qt::WA_InputMethodEnabled), inputMethod);
        QCOMPARE(edit->testAttribute(Qt::WA_InputMethodEnabled), inputMethod);
    }

    // Enter goes from box to box in the rows' order, past the check box and the read-only box, to
    // the text of several lines, where it starts a new line.
    void enterWalksTheRows()
    {
        QWidget form;
        FormRow number = row("number", "编号：", BoxKind::Edit);
        number.readOnly = true;
        const QList<FormRow> rows = {row("trade", "交易类型：", BoxKind::Combo), row("flag", "水(&W)", BoxKind::Check),
                                     number, row("place", "地点：", BoxKind::Edit), row("registered", "登记日期：", BoxKind::Date),
                                     row("content", "内容：", BoxKind::Text)};
        auto *layout = new QVBoxLayout(&form);
        QList<QWidget *> order;
        for (const FormRow &r : rows) {
            QWidget *box = ui::makeFormBox(r, &form).box;
            layout->addWidget(box);
            order << box;
        }
        // Against Qt's own order, the order of creation: the chain decides.
        std::swap(order[3], order[4]);
        for (qsizetype i = 1; i < order.size(); ++i)
            QWidget::setTabOrder(order[i - 1], order[i]);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        auto focused = [] {
            QWidget *w = QApplication::focusWidget();
            while (w && w->objectName().isEmpty()) // the line edit of a combo box or date picker
                w = w->parentWidget();
            return w ? w->objectName() : QString();
        };
        order.first()->setFocus();
        QStringList walked = {focused()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            walked << focused();
        }
        QCOMPARE(walked, (QStringList{"trade", "registered", "place", "content"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(focused(), QString("content"));
        QCOMPARE(qobject_cast<QPlainTextEdit *>(order.last())->toPlainText(), QString("\n"));
    }

    // Labels stand right-aligned before their boxes (at the top of a box of several lines), boxes
    // span the cells their rows say, and boxes with their label after them share one cell.
    void placedWhereTheRowsSay()
    {
        QWidget form;
        auto *grid = new QGridLayout(&form);
        ui::FormGrid placed(grid);
        auto made = [&](const FormRow &r) {
            const ui::FormBox b = ui::makeFormBox(r, &form);
            placed.place(r, b);
            return b;
        };
        const ui::FormBox area = made(row("area", "面积：", BoxKind::Edit, {0, 0}));
        const ui::FormBox rooms = made(row("rooms", "室", BoxKind::Edit, {0, 2, 1, true}));
        const ui::FormBox halls = made(row("halls", "厅", BoxKind::Edit, {0, 2, 1, true}));
        const ui::FormBox place = made(row("place", "地点：", BoxKind::Edit, {1, 0, 3}));
        const ui::FormBox content = made(row("content", "内容：", BoxKind::Text, {2, 0, 3}));
        const ui::FormBox flag = made(row("flag", "水(&W)", BoxKind::Check, {3, 1}));

        auto at = [grid](int r, int c) { return grid->itemAtPosition(r, c); };
        QCOMPARE(at(0, 0)->widget(), area.label);
        QCOMPARE(at(0, 1)->widget(), area.box);
        QCOMPARE(area.label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(at(1, 0)->widget(), place.label);
        QCOMPARE(at(1, 3)->widget(), place.box); // over three cells
        QCOMPARE(at(2, 0)->widget(), content.label);
        QCOMPARE(at(2, 0)->alignment(), Qt::AlignTop);
        QCOMPARE(at(2, 3)->widget(), content.box);
        QCOMPARE(at(3, 1)->widget(), flag.box);

        // 室 and 厅: each box followed by its label, in one cell over two columns.
        auto *shared = qobject_cast<QHBoxLayout *>(at(0, 2)->layout());
        QVERIFY(shared);
        QCOMPARE(at(0, 3)->layout(), shared);
        QList<QWidget *> inCell;
        for (int i = 0; i < shared->count(); ++i)
            inCell << shared->itemAt(i)->widget();
        QCOMPARE(inCell, (QList<QWidget *>{rooms.box, rooms.label, halls.box, halls.label}));
        QVERIFY(rooms.box->maximumWidth() < area.box->sizeHint().width()); // a short number
    }
};

QTEST_MAIN(FormRowsTest)
#include "tst_formrows.moc"
