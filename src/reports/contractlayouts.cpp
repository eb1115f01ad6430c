#include "reports/contractlayouts.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"
#include "data/schema.h"
#include "deals/contracttext.h"

namespace reports {

namespace {

const FontSpec kSong16{QStringLiteral("宋体"), 16, false};
const FontSpec kSongBold16{QStringLiteral("宋体"), 16, true};
const FontSpec kSong10{QStringLiteral("宋体"), 10, false};
const FontSpec kDefault10{QStringLiteral("Arial"), 10, false};
const FontSpec kDefaultBold10{QStringLiteral("Arial"), 10, true};

constexpr double kBandHeight = 264.6;
constexpr double kWidth = 190;

// A fixed text of a contract page: left and top in mm from the band's corner. A left of -1
// centres the text on the band.
struct Line {
    double left, top;
    const char16_t *text;
};

// The lease: every blank a fixed label of its own, 10 points throughout.
const QList<Line> kLease = {
    {-1, 6, u"房屋租赁合同"},
    {0, 17, u"本合同双方当事人："},
    {8, 25, u"出租方（以下简称甲方）：______________________________"},
    {8, 31.8, u"甲方或其法定代表人姓名：____________________"},
    {8, 38.6, u"身份证号码（营业执照号码）：______________________________"},
    {8, 45.4, u"住址：____________________________________________"},
    {8, 52.2, u"联系电话：____________________"},
    {8, 59, u"委托代理人：______________  住址：____________________  联系电话：______________"},
    {8, 66, u"承租方（以下简称乙方）：______________________________"},
    {8, 73, u"乙方或其法定代表人姓名：____________________  身份证号码（营业执照号码）：______________"},
    {8, 80, u"住址：____________________________________________  联系电话：______________"},
    {8, 87, u"委托代理人：______________  住址：____________________  联系电话：______________"},
    {8, 97, u"根据《中华人民共和国合同法》及其他有关法律、法规的规定，甲、乙双方在平等、自愿、"},
    {0, 106, u"协商一致的基础上，就乙方承租甲方房屋一事达成如下协议，共同遵守。"},
    {0, 114, u"第一条  房屋的基本情况"},
    {8, 121, u"甲方房屋（以下简称该房屋）坐落于杭州市______________________________，共______套（间），"},
    {8, 126, u"朝南______间，房屋结构为______________，建筑面积______________平方米，"},
    {8, 131, u"该房屋的房地产权证号为______________________________。"},
    {8, 136, u"该房屋的附属设施设备由甲、乙双方在本合同附件中列明。"},
    {0, 142, u"第二条  房屋用途"},
    {8, 150, u"该房屋用途为______________________。除双方另有约定外，乙方不得擅自改变房屋用途。"},
    {0, 163, u"第三条  租赁期限"},
    {8, 171, u"租赁期自________年____月____日起至________年____月____日止。"},
    {8, 178, u"租赁期满，甲方有权收回该房屋；乙方需继续承租的，应于期满前一个月向甲方书面提出。"},
    {0, 190.5, u"第四条 租金"},
    {8, 197, u"该房屋月租金为人民币（大写）______万______仟______佰______拾______元整"},
    {8, 203.5, u"（小写：______________元）。"},
    {8, 210, u"租金按______（月/季/年）结算，由乙方于每______的第______日前交付甲方。"},
    {8, 218, u"租赁期内，甲方不得以任何理由调整租金。"},
    {0, 226.5, u"第五条  付款方式"},
    {8, 235, u"乙方应于本合同签订之日向甲方支付押金人民币______________元，租金按______________"},
    {0, 239.5, u"支付，押金在租赁期满、乙方交还房屋并结清费用后退还。"},
    {0, 243, u"第六条  甲方对房屋产权的承诺"},
    {8, 249, u"甲方保证在出租该房屋前已取得合法的房地产权证或其他有效的权属证明，该房屋没有"},
    {0, 254.5, u"产权纠纷；如该房屋已设定抵押，甲方已书面告知乙方。除补充协议另有约定外，有关"},
    {0, 259, u"按揭、抵押债务、税项及租金等，甲方均在"},
};

std::shared_ptr<Report> contractPage(const QString &formName, int page, const QList<Line> &lines, const FontSpec &lineFont,
                                     const FontSpec &titleFont)
{
    auto r = std::make_shared<Report>();
    r->formName = formName;
    r->name = QStringLiteral("QuickRep%1").arg(page);
    r->title = formName == QLatin1String("Tprintbuyform") ? QStringLiteral("房地产买卖合同") : QStringLiteral("房屋租赁合同");
    r->detail.height = kBandHeight;
    int labelNo = 1;
    for (const Line &line : lines) {
        const bool title = line.left < 0;
        BandItem l = label(QStringLiteral("QRLabel%1").arg(labelNo++), title ? 0 : line.left, line.top,
                           QString::fromUtf16(line.text), title ? titleFont : lineFont);
        if (title) {
            l.rect.setWidth(kWidth);
            l.alignment = Qt::AlignHCenter;
        }
        r->detail.items << l;
    }
    return r;
}

// --- the sale contract ---------------------------------------------------------------------------

// Punctuation a printed Chinese line never starts with: it takes the character before it along.
bool closesLine(QChar c)
{
    return QStringLiteral("，。；：、）》”％%").contains(c);
}

// Lays the on-screen contract's text out on A4 pages the way the form lays it out on screen:
// "\n" starts a line, "\t" moves to the right-hand half, a line starting with "#" is a centred
// title. A box's value stands where the box stands, over an underline, wrapped onto the next
// lines when it is longer than the line; an empty box leaves the underline to write on.
class ContractFlow {
public:
    explicit ContractFlow(const FontSpec &body, const FontSpec &title)
        : m_body(body), m_title(title), m_pitch(measure(body, QStringLiteral("国")).height()),
          m_charWidth(measure(body, QStringLiteral("国")).width()),
          m_boxCharWidth(kWidth / deals::kContractLineChars)
    {
        m_pages.emplace_back();
    }

    void text(const QString &markup)
    {
        for (qsizetype i = 0; i < markup.size(); ++i) {
            const QChar c = markup.at(i);
            if (c == u'\n') {
                flush();
                newLine();
            } else if (c == u'\t') {
                flush();
                if (m_x > kWidth / 2)
                    newLine();
                m_x = kWidth / 2;
            } else if (c == u'#' && m_x == 0 && m_run.isEmpty()) {
                const qsizetype end = markup.indexOf(u'\n', i);
                titleLine(markup.mid(i + 1, end < 0 ? -1 : end - i - 1));
                if (end < 0)
                    break;
                i = end;
            } else {
                const double w = measure(m_body, QString(c)).width();
                if (m_x + m_runWidth + w > kWidth + 1e-6) {
                    QString carried;
                    if (closesLine(c) && m_run.size() >= 2) {
                        carried = m_run.right(1);
                        m_run.chop(1);
                        m_runWidth = measure(m_body, m_run).width();
                    }
                    flush();
                    newLine();
                    m_run = carried;
                    m_runWidth = carried.isEmpty() ? 0 : measure(m_body, carried).width();
                }
                m_run += c;
                m_runWidth += w;
            }
        }
    }

    // A box as wide against the line as on screen, `chars` characters of the form's font (0: to
    // the end of the line, less room for the punctuation after it), holding `value` in `font`.
    void box(const QString &name, int chars, const QString &value, const FontSpec &font)
    {
        flush();
        const auto wanted = [&] { return chars > 0 ? chars * m_boxCharWidth + 2 : kWidth - m_x - 2 * m_charWidth; };
        if (wanted() > kWidth - m_x || (chars == 0 && wanted() < 4 * m_charWidth))
            newLine();
        double room = wanted(); // the underline still to draw
        const double raise = ascent(m_body) - ascent(font);
        QString rest = value;
        while (!rest.isEmpty()) {
            // As much of the value as the line holds, set off from the text either side.
            qsizetype n = 0;
            double width = 0;
            while (n < rest.size()) {
                const double next = measure(font, rest.left(n + 1)).width();
                if (m_x + next + 2 * kValueGap > kWidth + 1e-6)
                    break;
                width = next;
                ++n;
            }
            if (n == 0) {
                if (m_x == 0)
                    n = 1; // a character wider than the line: it stands alone
                else {
                    newLine();
                    room = 0;
                    continue;
                }
            }
            PageItem t;
            t.kind = PageItem::Kind::Text;
            t.name = name;
            t.column = name;
            t.text = rest.left(n);
            t.font = font;
            t.rect = QRectF(kMargin + m_x + kValueGap, kMargin + m_lineTop + raise, width, measure(font, t.text).height());
            page().items << t;
            rest.remove(0, n);
            const double used = width + 2 * kValueGap;
            const double line = rest.isEmpty() ? std::max(used, std::min(room, kWidth - m_x)) : used;
            underline(line);
            room = std::max(0.0, room - line);
            m_x += line;
            if (!rest.isEmpty())
                newLine();
        }
        if (value.isEmpty()) {
            underline(room);
            m_x += room;
        }
    }

    std::vector<Page> finish()
    {
        flush();
        return std::move(m_pages);
    }

private:
    Page &page() { return m_pages.back(); }

    void newLine()
    {
        m_x = 0;
        m_lineTop += m_pitch;
        if (m_lineTop + m_pitch > kBandHeight + 1e-6) {
            m_pages.emplace_back();
            m_lineTop = 0;
            m_labels = 0;
        }
    }

    void place(const QString &text, double left, const FontSpec &font)
    {
        PageItem t;
        t.kind = PageItem::Kind::Text;
        t.name = QStringLiteral("QRLabel%1").arg(++m_labels);
        t.text = text;
        t.font = font;
        const QSizeF size = measure(font, text);
        t.rect = QRectF(kMargin + left, kMargin + m_lineTop + ascent(m_body) - ascent(font), size.width(), size.height());
        page().items << t;
    }

    void flush()
    {
        if (m_run.isEmpty())
            return;
        place(m_run, m_x, m_body);
        m_x += m_runWidth;
        m_run.clear();
        m_runWidth = 0;
    }

    void titleLine(const QString &text)
    {
        flush();
        if (m_lineTop > 0 || m_x > 0)
            newLine(); // a title after text stands on a line of its own, with room above
        place(text, (kWidth - measure(m_title, text).width()) / 2, m_title);
        newLine();
        m_lineTop += m_pitch / 2;
    }

    void underline(double width)
    {
        if (width <= 0)
            return;
        PageItem r;
        r.kind = PageItem::Kind::Rule;
        r.rect = QRectF(kMargin + m_x, kMargin + m_lineTop + m_pitch - 1.2, width, kPixel);
        page().items << r;
    }

    static constexpr double kMargin = 10;
    static constexpr double kValueGap = 1.5; // between a value and the text beside it, as on screen
    FontSpec m_body, m_title;
    double m_pitch, m_charWidth, m_boxCharWidth;
    std::vector<Page> m_pages;
    double m_x = 0, m_lineTop = 0;
    QString m_run;
    double m_runWidth = 0;
    int m_labels = 0;
};

} // namespace

std::vector<Page> saleContractPages(const QStringList &values)
{
    const deals::ContractLayout &layout = deals::saleContract();
    ContractFlow flow(kSong16, kSongBold16);
    for (const deals::ContractBox &b : layout.boxes) {
        flow.text(b.before);
        // Seller, buyer, arbitration commission and notary office in the size of the text.
        const bool large = b.column == 1 || b.column == 2 || b.column == 20 || b.column == 21;
        flow.box(QString::number(b.column), b.chars, values.value(b.column - 1), large ? kSong16 : kSong10);
    }
    flow.text(layout.closing);
    return flow.finish();
}

ReportDocument saleContractDocument(const QStringList &values)
{
    ReportDocument document;
    document.addPages(QStringLiteral("房地产买卖合同"), saleContractPages(values));
    return document;
}

std::shared_ptr<Report> leasePage()
{
    return contractPage(QStringLiteral("Tprinthireform"), 1, kLease, kDefault10, kDefaultBold10);
}

ReportDocument leaseDocument()
{
    ReportDocument document;
    document.addOnce(leasePage());
    return document;
}

ReportDocument dealContract(data::TDataModule2 *module, qint64 dealNumber)
{
    const QString connection = module->bargaintable->connectionName();
    std::unique_ptr<data::DataSet> deal(
        data::DataSet::query(connection, QStringLiteral("select %1,交易类型 from bargain where %2=:n")
                                             .arg(data::schema::kListingKey, data::schema::kDealKey)));
    deal->bindInteger(QStringLiteral("n"), dealNumber);
    deal->open();
    if (deal->isEmpty())
        throw common::DataError(QStringLiteral("没有成交编号为 %1 的成交记录").arg(dealNumber));
    if (deal->text(QStringLiteral("交易类型")) == QStringLiteral("租赁"))
        return leaseDocument();
    const QString listing = deal->text(data::schema::kListingKey);

    // Which of this listing's deals it is, counted in deal number order.
    std::unique_ptr<data::DataSet> earlier(
        data::DataSet::query(connection, QStringLiteral("select %1 from bargain where %2=:l and %1<=:n")
                                             .arg(data::schema::kDealKey, data::schema::kListingKey)));
    earlier->bindText(QStringLiteral("l"), listing);
    earlier->bindInteger(QStringLiteral("n"), dealNumber);
    earlier->open();
    const int k = earlier->recordCount();

    const QString rowId = data::db::dialect(data::db::connect(connection)).rowId();
    std::unique_ptr<data::DataSet> contracts(
        data::DataSet::query(connection, QStringLiteral("select * from buy where no=:l order by %1").arg(rowId)));
    contracts->bindText(QStringLiteral("l"), listing);
    contracts->open();
    RowSource rows(contracts.get(), QString(), k - 1, 1);
    if (rows.count() == 0)
        throw common::DataError(QStringLiteral("成交编号为 %1 的成交没有对应的买卖合同").arg(dealNumber));
    const QVector<QVariant> values = rows.row(0);
    const RowView row(&rows.columns(), &values);
    QStringList texts;
    for (const deals::ContractBox &b : deals::saleContract().boxes)
        texts << row.text(QString::number(b.column));
    return saleContractDocument(texts);
}

} // namespace reports
