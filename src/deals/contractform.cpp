#include "deals/contractform.h"

#include "common/linebreak.h"
#include "common/textforms.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/contracttext.h"
#include "ui/accessibility.h"
#include "ui/keyboard.h"
#include "ui/messages.h"

#include <QApplication>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace deals {

namespace {

constexpr int kMargin = 44;      // page margin, left and right
constexpr int kLineHeight = 22;  // one line of 12-pixel text with its box
constexpr int kTitleHeight = 52;

QFont bodyFont()
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    return f;
}

QFont titleFont()
{
    QFont f(QStringLiteral("黑体"));
    f.setPixelSize(27);
    return f;
}

// Lays the contract out on a page of fixed width, line by line: runs of text as labels, the
// boxes as underlined one-line edits where they fall in the text.
class PageWriter {
public:
    explicit PageWriter(QWidget *page)
        : m_page(page), m_font(bodyFont()), m_metrics(m_font), m_right(kContractPageWidth - kMargin), m_x(kMargin), m_y(kMargin)
    {
    }

    void write(const QString &text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\n') {
                flush();
                newLine();
            } else if (c == u'\t') {
                flush();
                const int middle = (kMargin + m_right) / 2;
                if (m_x > middle)
                    newLine();
                m_x = middle;
            } else if (c == u'#' && atLineStart()) {
                const qsizetype end = text.indexOf(u'\n', i);
                title(text.mid(i + 1, end < 0 ? -1 : end - i - 1));
                if (end < 0)
                    break;
                i = end;
            } else {
                // A closing mark may stand in the margin rather than start a line; an opening
                // one goes to the next line with the character it opens.
                const int w = m_metrics.horizontalAdvance(c);
                const int room = common::linebreak::isClosingMark(c) ? m_right + w : m_right;
                if (m_x + m_runWidth + w > room) {
                    QString carried;
                    if (m_run.size() > 1 && common::linebreak::isOpeningMark(m_run.back())) {
                        carried = m_run.back();
                        m_run.chop(1);
                        m_runWidth -= m_metrics.horizontalAdvance(carried);
                    }
                    flush();
                    newLine();
                    m_run = carried;
                    m_runX = m_x;
                    m_runWidth = m_metrics.horizontalAdvance(carried);
                }
                if (m_run.isEmpty())
                    m_runX = m_x;
                m_run += c;
                m_runWidth += w;
            }
        }
        flush();
    }

    QLineEdit *box(int chars)
    {
        flush();
        const int charWidth = m_metrics.horizontalAdvance(QChar(0x56FD)); // 国
        int width = chars > 0 ? chars * charWidth + 8 : m_right - m_x - 2 * charWidth; // leaves room for "；"
        if (chars <= 0 && width < 8 * charWidth) {
            newLine();
            width = m_right - m_x - 2 * charWidth;
        } else if (chars > 0 && m_x + width > m_right) {
            newLine();
        }
        auto *edit = new QLineEdit(m_page);
        edit->setFont(m_font);
        edit->setGeometry(m_x + 2, m_y + 2, width - 4, kLineHeight - 4);
        m_x += width;
        return edit;
    }

    // Finishes the text; returns where the next free line starts.
    int finish()
    {
        flush();
        return m_y + kLineHeight;
    }

private:
    bool atLineStart() const { return m_x == kMargin && m_run.isEmpty(); }

    void newLine()
    {
        m_x = kMargin;
        m_y += kLineHeight;
    }

    void flush()
    {
        if (m_run.isEmpty())
            return;
        auto *label = new QLabel(m_run, m_page);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::WindowText); // black on the paper, whatever surrounds the page
        label->setFont(m_font); // as measured; a style sheet does not hand the page's font down
        label->setGeometry(m_runX, m_y, m_runWidth + 2, kLineHeight);
        m_x = m_runX + m_runWidth;
        m_run.clear();
        m_runWidth = 0;
    }

    void title(const QString &text)
    {
        flush();
        auto *label = new QLabel(text, m_page);
        label->setObjectName(QStringLiteral("contractTitle"));
        label->setFont(titleFont());
        label->setForegroundRole(QPalette::WindowText);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(kMargin, m_y + 6, m_right - kMargin, kTitleHeight - 12);
        m_y += kTitleHeight;
        m_x = kMargin;
    }

    QWidget *m_page;
    QFont m_font;
    QFontMetrics m_metrics;
    int m_right;
    int m_x, m_y;
    QString m_run;
    int m_runX = 0;
    int m_runWidth = 0;
};

} // namespace

ContractForm::ContractForm(const ContractLayout &layout, const DealTables &tables, QWidget *parent)
    : QDialog(parent), m_layout(layout), m_tables(withListing(tables))
{
    setObjectName(layout.formName);
    setWindowTitle(layout.caption);
    setFont(bodyFont());
    setModal(true);
    setWindowState(Qt::WindowMaximized);

    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox1"));
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("contractPage"));
    page->setFont(bodyFont()); // before the page is laid out: the text is measured in it
    page->setAttribute(Qt::WA_StyledBackground);
    // White paper; a blank of a printed contract is an underline to write on.
    page->setStyleSheet(QStringLiteral("#contractPage { background: white; }"
                                       "QLineEdit { border: none; border-bottom: 1px solid #333; background: transparent; padding: 0 2px; }"
                                       "QLineEdit:focus { border-bottom: 2px solid #1f5fbf; background: #eef4ff; }"));
    buildPage(page);
    scroll->setWidget(page);

    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(scroll);

    // Enter moves the focus straight to the next blank, past the scroll box's own Tab handling:
    // the page follows the focus wherever it comes from.
    connect(qApp, &QApplication::focusChanged, this, [this, page](QWidget *, QWidget *now) {
        if (now && page->isAncestorOf(now))
            scrollTo(now);
    });
    if (!m_boxes.isEmpty())
        m_boxes.first()->setFocus();
}

void ContractForm::scrollTo(QWidget *control, int margin)
{
    m_scroll->ensureWidgetVisible(control, 24, margin);
}

void ContractForm::buildPage(QWidget *page)
{
    PageWriter writer(page);
    for (const ContractBox &b : m_layout.boxes) {
        writer.write(b.before);
        QLineEdit *edit = writer.box(b.chars);
        edit->setObjectName(b.name);
        edit->setAccessibleName(b.meaning);
        edit->setToolTip(b.meaning);
        ui::enterMovesFocus(edit);
        m_boxes.append(edit);
    }
    writer.write(m_layout.closing);
    const int y = writer.finish() + 12;

    m_dealButton = new QPushButton(QStringLiteral("成  交(&D)"), page);
    m_dealButton->setObjectName(QStringLiteral("Button1"));
    m_dealButton->setAccessibleName(ui::accessibleText(m_dealButton->text()));
    // Only a press of the button itself records: no Enter elsewhere in the dialog reaches it.
    m_dealButton->setAutoDefault(false);
    ui::pressOnEnter(m_dealButton);
    const int buttonWidth = 96;
    m_dealButton->setGeometry((kContractPageWidth - buttonWidth) / 2, y, buttonWidth, 28);
    connect(m_dealButton, &QPushButton::clicked, this, &ContractForm::onDealClicked);

    // Right under the button, centred on it and as wide as its text (set when shown), so that
    // one scroll shows both in a window of any size.
    m_dealNote = new QLabel(page);
    m_dealNote->setObjectName(QStringLiteral("dealNote"));
    m_dealNote->setAlignment(Qt::AlignCenter);
    m_dealNote->setGeometry(kContractPageWidth / 2, y + 32, 0, kLineHeight);
    m_dealNote->setForegroundRole(QPalette::WindowText); // the page lies on the scroll box's dark ground
    QPalette note = m_dealNote->palette();
    note.setColor(QPalette::WindowText, QColor(0x1a, 0x7f, 0x37));
    m_dealNote->setPalette(note);

    page->setFixedSize(kContractPageWidth, std::max(m_layout.pageHeight, y + 32 + kLineHeight + kMargin));
}

QStringList ContractForm::boxTexts() const
{
    int columns = 0;
    for (const ContractBox &b : m_layout.boxes)
        columns = std::max(columns, b.column);
    QStringList texts(columns);
    for (int i = 0; i < m_boxes.size(); ++i)
        texts[m_layout.boxes.at(i).column - 1] = m_boxes.at(i)->text();
    return texts;
}

void ContractForm::onDealClicked()
{
    ui::guarded(this, [this] {
        const QStringList texts = boxTexts();
        if (std::all_of(texts.begin(), texts.end(), [](const QString &t) { return t.trimmed().isEmpty(); })) {
            ui::information(this, QStringLiteral("合同的填写框都是空的，没有记录成交。请先填写合同，再按“成  交”。"));
            if (!m_boxes.isEmpty())
                m_boxes.first()->setFocus();
            return;
        }
        if (m_tables.listing > 0 && m_tables.deals) {
            const QString listing = QString::number(m_tables.listing);
            if (const std::optional<RecordedDeal> earlier = latestDealOf(m_tables.deals->connectionName(), listing)) {
                const QString question = QStringLiteral("房源 %1 已有成交记录（成交编号 %2，%3）……仍要记录吗？")
                                             .arg(listing).arg(earlier->number).arg(common::text::fromDate(earlier->date));
                if (!ui::askYesNo(this, question))
                    return;
            }
        }
        m_dealNote->clear();
        const int number = recordDeal(m_tables, texts, QDate::currentDate());
        m_dealNote->setText(QStringLiteral("已记录成交，成交编号 %1").arg(number));
        const int width = m_dealNote->fontMetrics().horizontalAdvance(m_dealNote->text()) + 16;
        m_dealNote->setGeometry((kContractPageWidth - width) / 2, m_dealNote->y(), width, m_dealNote->height());
        scrollTo(m_dealNote, 48); // with the button above it
    });
}

} // namespace deals
