// PageCache: pages of rows by place, and the anchors learnt from them.

#include "data/pagecache.h"

namespace data {

// Keeps pages and anchors as two separate stores over the same row places: lookups answer from
// stored pages alone, while startFor() weighs anchors alone to say where a read should begin.
// Storing a page teaches no anchor; learn() must be called for that. Stores and lookups stamp
// pages from one shared clock, which decides eviction.
PageCache::PageCache() : PageCache(Limits{}) {}

PageCache::PageCache(Limits limits) : m_limits(limits) {}

const PageCache::Row &PageCache::Page::row(int offset) const
{
    // Converted once only: the values are moved out of the fetched row and the version is taken
    // off their end, so later calls must get the kept row.
    if (!m_converted[offset]) {
        FetchedRow fetched = m_block.row(offset);
        Row &r = m_rows[offset];
        r.id = std::move(fetched.id);
        r.values = std::move(fetched.values);
        if (m_endsInVersion && !r.values.isEmpty())
            r.version = r.values.takeLast().toLongLong();
        m_converted[offset] = true;
    }
    return m_rows[offset];
}

void PageCache::store(int page, RowBlock block, bool endsInVersion)
{
    Page read;
    read.m_block = std::move(block);
    read.m_endsInVersion = endsInVersion;
    read.m_rows.resize(read.m_block.size());
    read.m_converted.assign(read.m_block.size(), false);
    // Dropped before the size check, so that replacing a held page in a full cache evicts no
    // other.
    m_pages.remove(page);
    if (m_pages.size() >= m_limits.pages) {
        auto oldest = m_pages.begin();
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (it->m_used < oldest->m_used)
                oldest = it;
        m_pages.erase(oldest);
    }
    read.m_used = ++m_clock;
    m_pages.insert(page, std::move(read));
}

const PageCache::Page *PageCache::find(int place, int *offset)
{
    // Division truncates towards zero, so place -1 would otherwise land on page 0 with offset -1.
    if (place < 0)
        return nullptr;
    const int page = pageOf(place);
    const auto it = m_pages.find(page);
    if (it == m_pages.end())
        return nullptr;
    it->m_used = ++m_clock;
    *offset = place - firstOf(page);
    // The pointer leads into m_pages; a later store() or clear() can invalidate it.
    return *offset < it->size() ? &*it : nullptr;
}

const PageCache::Row *PageCache::heldRow(int place)
{
    int offset = 0;
    const Page *page = find(place, &offset);
    return page ? &page->row(offset) : nullptr;
}

bool PageCache::holdsOther(int place, const QVariant &id)
{
    const Row *there = heldRow(place);
    return there && !sameId(there->id, id);
}

void PageCache::learn(int place, const Anchor &anchor)
{
    if (int(m_anchors.size()) >= m_limits.anchors)
        m_anchors.clear();
    m_anchors[place] = anchor;
}

PageCache::Start PageCache::startFor(int first, int last, int count) const
{
    Start start;
    start.skip = first; // from the first row
    if (auto inside = m_anchors.lower_bound(first); inside != m_anchors.end() && inside->first <= last) {
        // A row among them is known (one just located): they are read from it both ways, however
        // far it lies from the ends.
        return {Start::Inside, 0, inside->first, inside->second};
    }
    // For rows 900..949 of 1000, skip falls from 900 to 50 from the last row, to 11 with an anchor
    // at 960, then to 10 with one at 890. On a tie the earlier choice stays.
    if (count - 1 - last < start.skip)
        start = {Start::Last, count - 1 - last, 0, {}};
    if (auto above = m_anchors.lower_bound(last); above != m_anchors.end() && above->first - last < start.skip)
        start = {Start::Above, above->first - last, above->first, above->second};
    if (auto below = m_anchors.upper_bound(first); below != m_anchors.begin()) {
        --below;
        if (first - below->first < start.skip)
            start = {Start::Below, first - below->first, below->first, below->second};
    }
    return start;
}

void PageCache::clear()
{
    m_pages.clear();
    m_anchors.clear();
}

bool PageCache::sameId(const QVariant &a, const QVariant &b)
{
    bool numericA = false, numericB = false;
    const qint64 x = a.toLongLong(&numericA), y = b.toLongLong(&numericB);
    // Text "12" and number 12 match as integers; otherwise the variants themselves are compared.
    return numericA && numericB ? x == y : a == b;
}

} // namespace data
