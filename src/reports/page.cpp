/*
 * Finds items of a page by walking its list in order, so the first match wins and the pointers
 * returned point into the page itself.
 */
#include "reports/page.h"

namespace reports {

const PageItem *Page::item(const QString &name) const
{
    for (const PageItem &i : items)
        if (i.name == name)
            return &i;
    return nullptr;
}

const PageItem *Page::textOf(const QString &column) const
{
    for (const PageItem &i : items)
        if (i.kind == PageItem::Kind::Text && i.column == column)
            return &i;
    return nullptr;
}

const PageItem *Page::findText(const QString &text) const
{
    for (const PageItem &i : items)
        if (i.kind == PageItem::Kind::Text && i.text == text)
            return &i;
    return nullptr;
}

// Keeps the page's order; the pointers hold only while the page lives and its items stay
// unchanged.
QList<const PageItem *> Page::itemsOf(PageItem::Kind kind) const
{
    QList<const PageItem *> result;
    for (const PageItem &i : items)
        if (i.kind == kind)
            result << &i;
    return result;
}

} // namespace reports
