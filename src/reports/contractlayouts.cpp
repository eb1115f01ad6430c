#include "reports/contractlayouts.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/datamodule.h"
#include "data/dataset.h"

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
// A blank filled from column `column` of the current row of `buy`.
struct Field {
    int column;
    double left, top;
};

// The sale contract, in the clause order of the on-screen form. The city is 杭州市 and its
// housing authority 杭州市房产管理局.
const QList<Line> kSalePage1 = {
    {-1, 6, u"房 地 产 买 卖 合 同"},
    {62.8, 15, u"卖方（以下简称甲方）："},
    {8, 21, u"立合同人"},
    {62.8, 28, u"买方（以下简称乙方）："},
    {11.3, 36, u"根据国家有关法律、法规和本市有关规定，甲、乙"},
    {0, 47, u"双方在平等、自愿、协商一致的基础上达成如下协议："},
    {11.3, 57, u"一、甲方自愿将坐落于杭州市"},
    {143, 57, u"新村（路"},
    {0, 68, u"街、巷）"},
    {40.4, 68, u"幢"},
    {66.0, 68, u"室"},
    {88.0, 68, u"套（间）建筑面积"},
    {0, 80, u"平方米的房屋出售给乙方，该房屋占用范围内的土地使用"},
    {0, 91, u"权随该房屋一并转让。房屋的具体状况见本合同附件一。"},
    {11.3, 100, u"二、甲、乙双方同意，该房屋的建筑面积以杭州市房产管理"},
    {0, 108.5, u"局实测的面积为准。实测面积与本合同约定的面积不一致的，"},
    {0, 117, u"双方按实测面积结算房价款，多退少补，甲、乙双方对此"},
    {0, 125, u"不持异议。"},
    {11.3, 138, u"三、甲、乙双方经协商一致，同意按下列约定买卖上述"},
    {0, 145.2, u"房地产："},
    {0, 152.4, u"议定房地产成交价格计人民币（大写）"},
    {116.5, 152.4, u"百"},
    {142.0, 152.4, u"拾"},
    {166.0, 152.4, u"万"},
    {12.7, 165.1, u"千"},
    {29.6, 165.1, u"百"},
    {47.5, 165.1, u"拾元整；小写"},
    {116.0, 165.1, u"元，双方"},
    {11.3, 173.6, u"约定付款方式"},
    {83.5, 173.6, u"、付款时间"},
    {0, 186.3, u"四、双方约定房屋交付期限和方式："},
    {11.3, 205, u"五、甲方承诺："},
    {11.3, 216, u"（1）甲方对该房屋享有完全的处分权，该房屋没有产权纠纷；"},
    {11.3, 227, u"（2）该房屋未设定抵押，亦未被司法机关或行政机关依法"},
};
const QList<Field> kSaleFields1 = {
    {1, 124.9, 14.8}, {2, 124.9, 27.5}, {3, 88.9, 57.1}, {4, 25.4, 67.7}, {5, 46.6, 67.7}, {6, 72.0, 67.7},
    {7, 133.3, 67.7}, {8, 97.4, 152.4}, {9, 122.8, 152.4}, {10, 148.2, 154.5}, {11, 4.2, 165.1}, {12, 19.0, 167.2},
    {13, 36.0, 165.1}, {14, 82.5, 165.1}, {15, 46.6, 173.6}, {16, 112.2, 173.6}, {17, 99.5, 186.3},
};

const QList<Line> kSalePage2 = {
    {0, 6, u"查封，或以其他形式限制转让；"},
    {11.3, 16, u"（3）该房屋不涉及租赁，或甲方已按规定告知承租人，并"},
    {0, 26, u"取得承租人放弃优先购买权的书面声明；"},
    {11.3, 36, u"（4）甲方在交付房屋前付清该房屋的物业管理费及水、电、"},
    {0, 46, u"煤气等各项费用。"},
    {11.3, 56, u"如因甲方违反上述承诺而引起的纠纷，或因此给乙方造成"},
    {0, 66, u"经济损失的，由甲方承担全部责任，乙方有权解除合同，"},
    {0, 76, u"甲方应退还已收房价款并赔偿乙方的损失。"},
    {11.3, 87, u"六、甲方应在交付房屋之前将户口迁出该房屋，并保证该"},
    {0, 94.5, u"房屋在交付时无任何债权债务纠纷；否则由甲方负责处理，"},
    {0, 102, u"并承担由此给乙方造成的损失。"},
    {11.3, 110, u"七、违约责任："},
    {11.3, 119, u"1、甲方违约责任："},
    {0, 126, u"甲方未按本合同约定的期限交付房屋，或违反本合同承诺的，"},
    {11.3, 133.3, u"责任："},
    {11.3, 140, u"2、乙方违约责任："},
    {0, 157, u"乙方未按本合同约定的期限付清房价款的，除承担上述违约"},
    {0, 167.5, u"责任外，甲方有权解除合同，并要求乙方赔偿由此造成的"},
    {0, 178, u"经济损失。"},
    {11.3, 186, u"八、甲、乙双方应自本合同签订之日起三十日内，共同向"},
    {0, 195, u"杭州市房产管理局申请办理房地产权属转移登记手续。因"},
    {0, 204, u"甲方的原因未能办理登记的，乙方有权单方解除本合同，"},
};
const QList<Field> kSaleFields2 = {{18, 29.6, 133.3}, {19, 63.5, 139.7}};

const QList<Line> kSalePage3 = {
    {0, 6, u"甲方应退还乙方已付的全部房价款，并承担违约责任。"},
    {11.3, 14.5, u"一方依照本合同解除合同的，应以书面形式通知对方，"},
    {0, 23, u"合同自通知到达对方时解除；对方有异议的，可按本合同"},
    {0, 32, u"第十条的约定解决。"},
    {11.3, 42, u"九、房屋交付前发生的物业管理费、水、电、煤气等费用"},
    {0, 51, u"由甲方承担，交付后发生的由乙方承担。"},
    {11.3, 59, u"十、甲、乙双方在履行本合同中发生争议的，由双方协商解"},
    {0, 69.8, u"决。协商不成的，甲、乙双方同意由"},
    {0, 80, u"仲裁委员会仲裁；双方未在本合同中约定仲裁机构，事后"},
    {0, 88.5, u"又未达成书面仲裁协议的，可向房地产所在地人民法院"},
    {0, 97, u"起诉。"},
    {11.3, 106, u"十一、本合同未尽事宜，甲、乙双方可另行订立补充协议。"},
    {0, 116, u"补充协议以及本合同的附件均为本合同不可分割的部分，"},
    {0, 125.5, u"与本合同具有同等效力；合同中的手写部分与打印部分"},
    {0, 135, u"具有同等效力。"},
    {0, 146, u"十二、本合同经甲、乙双方签字盖章（或并经"},
    {0, 154.5, u"公证处公证）后成立；甲、乙双方应在合同成立后三十日"},
    {0, 163, u"内，向房地产管理部门申请办理房地产转让手续，并领取"},
    {0, 171, u"房地产权属证书。"},
    {11.3, 178, u"十三、本合同一式三份，甲、乙双方各执一份，一份报杭州"},
    {0, 184, u"市房产管理局备案。"},
    {11.3, 190.5, u"十四、双方约定的其他事项："},
};
const QList<Field> kSaleFields3 = {{20, 103.7, 69.8}, {21, 118.5, 146.0}};

// The signature block: the same lines under party A (left) and party B (right).
struct SignatureLine {
    double topA, topB;
    const char16_t *textA, *textB;
};
const QList<SignatureLine> kSignature = {
    {180, 182, u"甲    方（签章）", u"乙    方（签章）"},
    {190.5, 190.5, u"法定代表人（签章）", u"法定代表人（签章）"},
    {201, 203, u"住所：", u"住所："},
    {214, 214, u"联系电话：", u"联系电话："},
    {222, 224, u"委托代理人（签章）", u"委托代理人（签章）"},
};
constexpr double kPartyA = 14.8;
constexpr double kPartyB = 78.3;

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

std::shared_ptr<Report> contractPage(const QString &formName, int page, const QList<Line> &lines, const QList<Field> &fields,
                                     const FontSpec &lineFont, const FontSpec &titleFont)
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
    for (const Field &f : fields) {
        // Seller, buyer, arbitration commission and notary office stand in the line's own size.
        const bool large = f.column == 1 || f.column == 2 || f.column == 20 || f.column == 21;
        const FontSpec &font = large ? lineFont : kSong10;
        // A smaller value stands on the line's baseline, not raised above it.
        const double top = f.top + std::max(0.0, ascent(lineFont) - ascent(font));
        r->detail.items << dataText(QString::number(f.column), f.left, top, QString::number(f.column), font);
    }
    return r;
}

} // namespace

std::vector<std::shared_ptr<Report>> saleContractPages()
{
    const QString form = QStringLiteral("Tprintbuyform");
    std::vector<std::shared_ptr<Report>> pages = {
        contractPage(form, 1, kSalePage1, kSaleFields1, kSong16, kSongBold16),
        contractPage(form, 2, kSalePage2, kSaleFields2, kSong16, kSongBold16),
        contractPage(form, 3, kSalePage3, kSaleFields3, kSong16, kSongBold16),
        contractPage(form, 4, {}, {}, kSong10, kSong10),
    };
    Band &signature = pages[3]->detail;
    int labelNo = 1;
    for (const SignatureLine &s : kSignature) {
        signature.items << label(QStringLiteral("QRLabel%1").arg(labelNo++), kPartyA, s.topA, QString::fromUtf16(s.textA), kSong10);
        signature.items << label(QStringLiteral("QRLabel%1").arg(labelNo++), kPartyB, s.topB, QString::fromUtf16(s.textB), kSong10);
    }
    for (double column : {kPartyA, kPartyB}) {
        signature.items << label(QStringLiteral("QRLabel%1").arg(labelNo++), column + 20, 235, QStringLiteral("年"), kSong10);
        signature.items << label(QStringLiteral("QRLabel%1").arg(labelNo++), column + 32, 235, QStringLiteral("月"), kSong10);
        signature.items << label(QStringLiteral("QRLabel%1").arg(labelNo++), column + 44, 235, QStringLiteral("日"), kSong10);
    }
    return pages;
}

std::shared_ptr<Report> leasePage()
{
    return contractPage(QStringLiteral("Tprinthireform"), 1, kLease, {}, kDefault10, kDefaultBold10);
}

ReportDocument saleContractDocument(std::shared_ptr<RowSource> buyRows, int laterRow)
{
    const auto pages = saleContractPages();
    ReportDocument document;
    document.addBound(pages[0], buyRows);
    for (std::size_t i = 1; i < pages.size(); ++i)
        document.addOnce(pages[i], buyRows, laterRow);
    return document;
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
        data::DataSet::query(connection, QStringLiteral("select 中介编号,交易类型 from bargain where 成交编号=:n")));
    deal->bindInteger(QStringLiteral("n"), dealNumber);
    deal->open();
    if (deal->isEmpty())
        throw common::DataError(QStringLiteral("没有成交编号为 %1 的成交记录").arg(dealNumber));
    if (deal->text(QStringLiteral("交易类型")) == QStringLiteral("租赁"))
        return leaseDocument();
    const QString listing = deal->text(QStringLiteral("中介编号"));

    // Which of this listing's deals it is, counted in deal number order.
    std::unique_ptr<data::DataSet> earlier(
        data::DataSet::query(connection, QStringLiteral("select 成交编号 from bargain where 中介编号=:l and 成交编号<=:n")));
    earlier->bindText(QStringLiteral("l"), listing);
    earlier->bindInteger(QStringLiteral("n"), dealNumber);
    earlier->open();
    const int k = earlier->recordCount();

    const QString rowId = data::db::dialect(data::db::connect(connection)).rowId();
    std::unique_ptr<data::DataSet> contracts(
        data::DataSet::query(connection, QStringLiteral("select * from buy where no=:l order by %1").arg(rowId)));
    contracts->bindText(QStringLiteral("l"), listing);
    contracts->open();
    auto rows = std::make_shared<RowSource>(contracts.get(), QString(), k - 1, 1);
    if (rows->count() == 0)
        throw common::DataError(QStringLiteral("成交编号为 %1 的成交没有对应的买卖合同").arg(dealNumber));
    return saleContractDocument(rows, 0);
}

} // namespace reports
