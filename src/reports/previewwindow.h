#pragma once
// The preview window: shows one page of a report at a time, drawing only the page in view when
// it is asked for, so a report of a million pages opens at once. Paging, zoom, fit width, go to
// page, print and save as PDF.

#include "reports/page.h"
#include "reports/report.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;

namespace reports {

class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(ReportDocument document, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_current; } // 0-based
    const Page &page() const { return m_page; }   // the page in view
    double zoom() const { return m_zoom; }

    // Shows page `index` (0-based, clamped); false when producing it failed (the message shown).
    bool showPage(int index);
    void setZoom(double factor);
    void fitWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onZoomChosen(int index);
    void onPrintClicked();
    void onPdfClicked();
    void updateControls();

    ReportDocument m_document;
    int m_pageCount = 0;
    int m_current = -1;
    Page m_page;
    double m_zoom = 1.0;
    bool m_fitWidth = true;

    QToolButton *firstButton, *priorButton, *nextButton, *lastButton, *printButton, *pdfButton, *closeButton;
    QSpinBox *pageBox;
    QLabel *pageCountLabel;
    QComboBox *zoomBox;
    QScrollArea *scroll;
    PageView *pageView;
};

// Previews the document in a modal window; returns when the operator closes it. A first page
// that cannot be produced shows its message and no window.
void previewReport(QWidget *parent, ReportDocument document);

} // namespace reports
