#pragma once
// PageCache: the rows of a result as read a page at a time, kept by their place in it, and the
// places of single rows learnt on the way (anchors). It reads nothing itself: its owner reads a
// page where the cache says it best starts, stores it here, and drops everything once rows were
// stored or deleted where the places it knows no longer hold.

#include "data/rowblock.h"

#include <QHash>
#include <QVariant>
#include <QVector>
#include <map>
#include <vector>

namespace data {

class PageCache {
public:
    // One row of a page as values: its identity (a key or the engine's row id), its values and,
    // read with a tracked table's rows, its version.
    struct Row {
        QVariant id;
        QVector<QVariant> values;
        qint64 version = 0;
    };

    // A row whose place is known: its identity and, in a sorted result, its value in the sort
    // column as the engine stores it.
    struct Anchor {
        QVariant id;
        QVariant value;
    };

    // The rows of one page as read; each row becomes values when first asked for as a whole.
    class Page {
    public:
        const RowBlock &block() const { return m_block; }
        int size() const { return m_block.size(); }
        const Row &row(int offset) const;
        // The row as values if it has been asked for as a whole already, else null.
        const Row *converted(int offset) const { return m_converted[offset] ? &m_rows[offset] : nullptr; }

    private:
        friend class PageCache;
        RowBlock m_block;
        bool m_endsInVersion = false;
        mutable QVector<Row> m_rows;
        mutable std::vector<bool> m_converted;
        quint64 m_used = 0;
    };

    struct Limits {
        int pageSize = 128;
        int pages = 64;    // kept at most; the one used longest ago goes first
        int anchors = 4096; // learnt at most; then they are learnt afresh
    };

    PageCache();
    explicit PageCache(Limits limits);

    int pageSize() const { return m_limits.pageSize; }
    int pageOf(int place) const { return place / m_limits.pageSize; }
    int firstOf(int page) const { return page * m_limits.pageSize; }

    // --- pages ----------------------------------------------------------------------------------
    bool holdsPage(int page) const { return m_pages.contains(page); }
    // Keeps the rows read for `page`, in order, in place of any read before; with `endsInVersion`
    // each row's last value is its version. The page used longest ago goes when the cache is full.
    void store(int page, RowBlock block, bool endsInVersion = false);
    // The page holding the row at `place`, and the row's offset in it, if that page has been read
    // and holds the row (a page read short holds fewer: rows vanished underneath). A page asked
    // for counts as used even when it is short of the row.
    const Page *find(int place, int *offset);
    // The row at `place` if its page has been read, without reading it.
    const Row *heldRow(int place);
    // Whether a row read before stands at `place` and is another row than `id`: the places this
    // cache knows no longer hold, as after rows stored or deleted elsewhere.
    bool holdsOther(int place, const QVariant &id);

    // --- anchors --------------------------------------------------------------------------------
    // The row at `place` is `anchor`, in place of any learnt for that place before.
    void learn(int place, const Anchor &anchor);
    const std::map<int, Anchor> &anchors() const { return m_anchors; }

    // Where a read of the rows first..last of `count` rows best starts, so that it skips as few
    // rows as it can: an anchor among them (read from it both ways), else the nearest of the first
    // row, the last row and the anchors below and above them. `skip` is the number of rows
    // between that start and the rows.
    struct Start {
        enum Kind { First, Last, Below, Above, Inside } kind = First;
        int skip = 0;
        int place = 0; // of the anchor
        Anchor anchor;
    };
    Start startFor(int first, int last, int count) const;

    // Everything read and learnt goes: the rows' places are not known any more.
    void clear();
    int pageCount() const { return int(m_pages.size()); }

    // Whether two row identities (keys or the engine's row ids, as read) name the same row.
    static bool sameId(const QVariant &a, const QVariant &b);

private:
    Limits m_limits;
    QHash<int, Page> m_pages;
    std::map<int, Anchor> m_anchors; // place -> anchor
    quint64 m_clock = 0;
};

} // namespace data
