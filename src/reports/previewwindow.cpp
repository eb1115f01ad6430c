/*
 * Builds a modal window around a moved-in report document and shows one page of it at a time.
 * Buttons, keys and the page box all go through showPage, which has the document produce the page,
 * stores it in m_page and then has the page view draw it at the current scale. The view keeps only
 * a pointer to m_page, so a new page replaces the old one in place and setPage must follow each
 * change. A page must be shown before the window is run, since resizes are ignored while m_current
 * is still -1.
 */
#include "reports/previewwindow.h"

#include "reports/painter.h"
#include "reports/printing.h"

#include "ui/messages.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace reports {

// The page as paper on a grey desk: draws the description it is given, nothing else.
class PageView : public QWidget {
public:
    explicit PageView(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("pageView")); }
    // Keeps the pointer, not a copy, so the page must outlive this widget's use of it. The
    // widget's size is the paper at the given scale plus a desk margin on both sides: A4 at 96 dpi
    // gives int(793.7) + 24 = 817 by int(1122.5) + 24 = 1146. With a null page it takes A4 size
    // and paints only the desk.
    void setPage(const Page *page, double dotsPerMm)
    {
        m_page = page;
        m_dotsPerMm = dotsPerMm;
        const QSizeF paper = page ? page->paper : QSizeF(210, 297);
        setFixedSize(int(paper.width() * dotsPerMm) + 2 * kDesk, int(paper.height() * dotsPerMm) + 2 * kDesk);
        // Two pages of the same paper size leave the widget's size unchanged, which alone would
        // cause no repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        if (!m_page)
            return;
        const QRectF paper(kDesk, kDesk, m_page->paper.width() * m_dotsPerMm, m_page->paper.height() * m_dotsPerMm);
        // The shadow reaches 3 pixels past the paper, well within the 12 pixel desk.
        p.fillRect(paper.translated(3, 3), QColor(0x50, 0x50, 0x50));
        p.fillRect(paper, Qt::white);
        drawPage(p, *m_page, m_dotsPerMm, paper.topLeft());
    }

private:
    static constexpr int kDesk = 12;
    const Page *m_page = nullptr;
    double m_dotsPerMm = 96 / 25.4;
};

namespace {
const QList<double> kZoomSteps = {0.5, 0.75, 1.0, 1.5, 2.0};
// Screen dots per millimetre at zoom 1.0, taking 96 dots to the inch.
constexpr double kScreenDotsPerMm = 96 / 25.4;
} // namespace

PreviewWindow::PreviewWindow(ReportDocument document, QWidget *parent)
    : QDialog(parent), m_document(std::move(document))
{
    setObjectName(QStringLiteral("previewwindow"));
    // The title is read from the member because the parameter has already been moved from.
    setWindowTitle(QStringLiteral("打印预览 - %1").arg(m_document.title()));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 1000);

    auto tool = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        // The hint doubles as the accessible name, since a text such as |◀ says nothing when read
        // aloud.
        b->setAccessibleName(hint);
        b->setAutoRaise(true);
        return b;
    };
    firstButton = tool("firstPageButton", QStringLiteral("|◀"), QStringLiteral("第一页"));
    priorButton = tool("priorPageButton", QStringLiteral("◀"), QStringLiteral("上一页"));
    nextButton = tool("nextPageButton", QStringLiteral("▶"), QStringLiteral("下一页"));
    lastButton = tool("lastPageButton", QStringLiteral("▶|"), QStringLiteral("最后一页"));
    printButton = tool("printButton", QStringLiteral("打印(&P)…"), QStringLiteral("打印"));
    pdfButton = tool("pdfButton", QStringLiteral("保存为 PDF(&S)…"), QStringLiteral("保存为 PDF 文件"));
    closeButton = tool("closeButton", QStringLiteral("关闭(&C)"), QStringLiteral("关闭预览"));

    m_pageCount = m_document.pageCount();
    pageBox = new QSpinBox(this);
    pageBox->setObjectName(QStringLiteral("pageBox"));
    pageBox->setAccessibleName(QStringLiteral("页码"));
    // An empty report still gets the range 1 to 1. Raising the minimum moves the box from 0 to 1,
    // which shows no page because valueChanged is connected further down.
    pageBox->setRange(1, std::max(1, m_pageCount));
    // A typed number takes effect on Enter or when the box loses focus, so typing 120 does not
    // produce pages 1 and 12 on the way.
    pageBox->setKeyboardTracking(false);
    pageCountLabel = new QLabel(QStringLiteral("共 %1 页").arg(m_pageCount), this);
    pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    auto *pageLabel = new QLabel(QStringLiteral("第"), this);
    pageLabel->setBuddy(pageBox);
    zoomBox = new QComboBox(this);
    zoomBox->setObjectName(QStringLiteral("zoomBox"));
    zoomBox->setAccessibleName(QStringLiteral("缩放"));
    // Fit width must stay item 0: onZoomChosen reads item n above it as kZoomSteps[n - 1].
    zoomBox->addItem(QStringLiteral("适合宽度"));
    for (double z : kZoomSteps)
        zoomBox->addItem(QStringLiteral("%1%").arg(int(z * 100)));

    auto *bar = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{firstButton, priorButton, pageLabel, pageBox, pageCountLabel, nextButton, lastButton, zoomBox})
        bar->addWidget(w);
    bar->addStretch();
    for (QWidget *w : {printButton, pdfButton, closeButton})
        bar->addWidget(w);

    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);
    pageView = new PageView(scroll);
    scroll->setWidget(pageView);
    // Fitting follows the page area's own size, which the layout settles after the window's.
    scroll->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(scroll, 1);

    connect(firstButton, &QToolButton::clicked, this, [this] { showPage(0); });
    connect(priorButton, &QToolButton::clicked, this, [this] { showPage(m_current - 1); });
    connect(nextButton, &QToolButton::clicked, this, [this] { showPage(m_current + 1); });
    connect(lastButton, &QToolButton::clicked, this, [this] { showPage(m_pageCount - 1); });
    connect(pageBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (v - 1 != m_current)
            showPage(v - 1);
    });
    connect(zoomBox, &QComboBox::activated, this, &PreviewWindow::onZoomChosen);
    connect(printButton, &QToolButton::clicked, this, &PreviewWindow::onPrintClicked);
    connect(pdfButton, &QToolButton::clicked, this, &PreviewWindow::onPdfClicked);
    connect(closeButton, &QToolButton::clicked, this, &QDialog::accept);
}

PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::showPage(int index)
{
    // Callers may step past either end: with 5 pages, -1 becomes 0 and 5 becomes 4. With no pages
    // the index is 0, and page 0 is still asked for.
    index = std::clamp(index, 0, std::max(0, m_pageCount - 1));
    bool ok = false;
    ui::guarded(this, [&] {
        // The page is produced into a local first, so a failure leaves m_page and m_current on the
        // page already in view, and ok stays false.
        Page page = m_document.page(index);
        m_page = std::move(page);
        m_current = index;
        ok = true;
    });
    if (!ok)
        return false;
    if (m_fitWidth)
        fitWidth();
    else
        pageView->setPage(&m_page, m_zoom * kScreenDotsPerMm);
    updateControls();
    return true;
}

void PreviewWindow::setZoom(double factor)
{
    // Cleared before the view is resized: that can show or hide a scroll bar and so resize the
    // viewport, and eventFilter would then fit the width again over the chosen zoom.
    m_fitWidth = false;
    m_zoom = std::clamp(factor, 0.1, 8.0);
    pageView->setPage(&m_page, m_zoom * kScreenDotsPerMm);
}

void PreviewWindow::fitWidth()
{
    m_fitWidth = true;
    // The 24 is the view's desk, 12 pixels on each side. The scroll bar's width is set aside too,
    // so that its appearing does not push the page out of view. A viewport 850 wide with a 16
    // pixel bar leaves 810, which for A4 (793.7 at zoom 1.0) gives a zoom of about 1.02.
    const int room = scroll->viewport()->width() - 24 - scroll->verticalScrollBar()->sizeHint().width();
    m_zoom = std::max(0.1, room / (m_page.paper.width() * kScreenDotsPerMm));
    pageView->setPage(&m_page, m_zoom * kScreenDotsPerMm);
}

void PreviewWindow::onZoomChosen(int index)
{
    if (index == 0)
        fitWidth();
    else
        setZoom(kZoomSteps.value(index - 1, 1.0));
}

bool PreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Before the first page m_current is -1 and there is no paper to fit. The event is still
    // passed on afterwards, as the filter only watches.
    if (watched == scroll->viewport() && event->type() == QEvent::Resize && m_fitWidth && m_current >= 0)
        fitWidth();
    return QDialog::eventFilter(watched, event);
}

void PreviewWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown: showPage(m_current + 1); return;
    case Qt::Key_PageUp: showPage(m_current - 1); return;
    case Qt::Key_Home:
        // Home and End turn pages only with Ctrl; without it they go on to the dialog's own
        // handling.
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier) {
            showPage(m_pageCount - 1);
            return;
        }
        break;
    default: break;
    }
    QDialog::keyPressEvent(event);
}

void PreviewWindow::updateControls()
{
    // Setting the box here must not emit valueChanged, which would call back into showPage.
    const QSignalBlocker block(pageBox);
    pageBox->setValue(m_current + 1);
    firstButton->setEnabled(m_current > 0);
    priorButton->setEnabled(m_current > 0);
    nextButton->setEnabled(m_current + 1 < m_pageCount);
    lastButton->setEnabled(m_current + 1 < m_pageCount);
}

void PreviewWindow::onPrintClicked()
{
    ui::guarded(this, [this] { printReport(this, m_document, PrinterChoice::Ask); });
}

void PreviewWindow::onPdfClicked()
{
    ui::guarded(this, [this] { saveReportAsPdf(this, m_document); });
}

void previewReport(QWidget *parent, ReportDocument document)
{
    // The first page is produced before the window is run, so a failure leaves nothing on screen
    // but its message. The page is fitted to the real width later, when the layout resizes the
    // viewport.
    PreviewWindow window(std::move(document), parent);
    if (!window.showPage(0))
        return;
    window.exec();
}

} // namespace reports
