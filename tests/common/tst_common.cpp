// GB18030 widths, cuts and codes, the shared text forms, the stored password form, and pinyin forms.

#include "common/gb18030.h"
#include "common/passwordhash.h"
#include "common/pinyin.h"
#include "common/textforms.h"

#include <QtTest>

#include <thread>

using namespace common;

class CommonTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void byteLength_data();
    void byteLength();
    void cutNeverSplitsACharacter_data();
    void cutNeverSplitsACharacter();
    void codes_data();
    void codes();
    void strictEncoding();
    void quickDecodingAgreesWithDecode();
    void floatForm_data();
    void floatForm();
    void floatsKeptExactly_data();
    void floatsKeptExactly();
    void dateForms();
    void datesRefused_data();
    void datesRefused();
    void messageForm_data();
    void messageForm();
    void boolForm_data();
    void boolForm();
    void layoutForm_data();
    void layoutForm();
    void pinyinForms_data();
    void pinyinForms();
    void pinyinSearchForms();
    void pinyinOnSeveralThreads();
    void everyReading_data();
    void everyReading();
    void typedTraditional_data();
    void typedTraditional();
    void typedPinyin_data();
    void typedPinyin();
    void passwordForm();
    void plainPasswordsCompareExactly_data();
    void plainPasswordsCompareExactly();
};

void CommonTest::byteLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("ascii") << "abc 12" << 6;
    QTest::newRow("chinese") << "阳光新村" << 8;
    QTest::newRow("mixed") << "3室2厅" << 6;
    QTest::newRow("full-width comma") << "，" << 2;
    QTest::newRow("euro sign, GBK's single byte") << "€" << 1;
    QTest::newRow("Ext A in GBK") << "刘䶮" << 4;
    QTest::newRow("Ext A beyond GBK") << "㐀" << 4;
    QTest::newRow("beyond the BMP") << "𠀀村" << 6;
    QTest::newRow("latin beyond GBK") << "À" << 4;
    QTest::newRow("lone surrogate") << QString(QChar(0xD840)) + "村" << 3;
}

void CommonTest::byteLength()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QCOMPARE(gb18030::byteLength(text), bytes);
}

void CommonTest::cutNeverSplitsACharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("cut");
    QTest::newRow("fits") << "阳光新村" << 8 << "阳光新村";
    QTest::newRow("exact") << "阳光新村小区" << 8 << "阳光新村";
    QTest::newRow("inside a character") << "a阳光新村" << 8 << "a阳光新";
    QTest::newRow("ascii") << "abcdefghij" << 4 << "abcd";
    QTest::newRow("zero") << "阳光" << 0 << "";
    QTest::newRow("inside a four-byte character") << "村𠀀村" << 5 << "村";
    QTest::newRow("after a four-byte character") << "村𠀀村" << 6 << "村𠀀";
}

void CommonTest::cutNeverSplitsACharacter()
{
    QFETCH(QString, text);
    QFETCH(int, bytes);
    QFETCH(QString, cut);
    QCOMPARE(gb18030::cut(text, bytes), cut);
    QVERIFY(gb18030::byteLength(gb18030::cut(text, bytes)) <= bytes);
}

// GBK's bytes where GBK has the character, GB18030-2022's otherwise; every code reads back.
void CommonTest::codes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("GBK") << "中介" << QByteArray("d6d0bde9");
    QTest::newRow("euro sign") << "€" << QByteArray("80");
    QTest::newRow("Ext A in the two-byte region") << "䶮" << QByteArray("fe9f");
    QTest::newRow("two-byte, beyond GBK") << "ḿ" << QByteArray("a8bc");
    QTest::newRow("four-byte BMP") << "㐀À" << QByteArray("8139ee3981308638");
    QTest::newRow("beyond the BMP") << "𠀀村" << QByteArray("95328236b4e5");
    QTest::newRow("last code point") << QString::fromUcs4(U"\U0010FFFF") << QByteArray("e3329a35");
    // The characters GB18030-2022 moved to two bytes, and the private-use ones it moved away.
    QTest::newRow("moved in 2022: U+9FB4") << QString(QChar(0x9FB4)) << QByteArray("fe59");
    QTest::newRow("moved in 2022: U+FE10") << QString(QChar(0xFE10)) << QByteArray("a6d9");
    QTest::newRow("moved in 2022: U+FE11, U+FE12") << QString(QChar(0xFE11)) + QChar(0xFE12) << QByteArray("a6dba6da");
}

void CommonTest::codes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, hex);
    QCOMPARE(gb18030::encode(text)->toHex(), hex);
    QCOMPARE(gb18030::encodedLength(text), int(hex.size() / 2));
    QCOMPARE(*gb18030::decode(QByteArray::fromHex(hex)), text);
}

void CommonTest::strictEncoding()
{
    QVERIFY(gb18030::canEncode(QString::fromUtf8("房😀한")));
    QVERIFY(!gb18030::encode(QString(QChar(0xDC00)) + "房")); // a lone surrogate is no character
    QCOMPARE(gb18030::encodedLength(QString("村") + QChar(0xD840)), -1);
    QVERIFY(gb18030::canEncode("系统管理员"));
    QCOMPARE(*gb18030::decode(QByteArray::fromHex("a2e3")), QString("€")); // GB18030's euro sign, written back as 80
    QCOMPARE(*gb18030::decode("plain, ascii"), QString("plain, ascii"));
    // A private-use character that 2022 moved to four bytes reads from them, and keeps GBK's bytes.
    QCOMPARE(*gb18030::decode(QByteArray::fromHex("82359037")), QString(QChar(0xE81E)));
    QCOMPARE(gb18030::encode(QString(QChar(0xE81E)))->toHex(), QByteArray("fe59"));
    for (const char *bad : {"d6ff",      // no such character
                            "d6",        // cut in half
                            "ff",        // no lead byte
                            "8130",      // four bytes cut short
                            "813081",    // the same
                            "8130ff30",  // a third byte out of range
                            "8431a530"}) // past the BMP's four-byte codes, before U+10000
        QVERIFY2(!gb18030::decode(QByteArray::fromHex(bad)), bad);
    QVERIFY(!gb18030::decode(QByteArray::fromHex("e3329a36"))); // past U+10FFFF
}

// The quick decoding of text read in bulk gives exactly what decode() gives, for every byte, every
// pair of bytes and every four-byte code, and refuses what decode() refuses. Every code reads
// back as itself, except the codes of GBK's own characters, which keep GBK's bytes.
void CommonTest::quickDecodingAgreesWithDecode()
{
    int known = 0;
    int gbkBytes = 0;
    auto check = [&](const QByteArray &bytes) {
        QByteArray utf8;
        int length = -1;
        const std::optional<QString> text = gb18030::decode(bytes);
        if (!gb18030::appendUtf8(bytes, utf8, &length))
            return !text;
        ++known;
        if (!text || text->toUtf8() != utf8 || length != gb18030::encodedLength(*text))
            return false;
        const QByteArray again = *gb18030::encode(*text);
        if (again != bytes) {
            if (again.size() > 2)
                return false;
            ++gbkBytes;
        }
        return true;
    };
    for (int lead = 0; lead < 0x100; ++lead)
        for (int trail = -1; trail < 0x100; ++trail) {
            QByteArray bytes(1, char(lead));
            if (trail >= 0)
                bytes += char(trail);
            QVERIFY2(check(bytes), bytes.toHex().constData());
        }
    QVERIFY(known > 24000); // the two-byte region and ASCII
    for (int b1 = 0x81; b1 <= 0xFE; ++b1)
        for (int b2 = 0x30; b2 <= 0x39; ++b2)
            for (int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (int b4 = 0x30; b4 <= 0x39; ++b4) {
                    const char bytes[4] = {char(b1), char(b2), char(b3), char(b4)};
                    QVERIFY2(check(QByteArray(bytes, 4)), QByteArray(bytes, 4).toHex().constData());
                }
    QVERIFY(known > 1100000); // and every four-byte code of a character
    // The euro sign (A2E3) and the 100 private-use characters of GBK whose GBK codes name real
    // characters in GB18030.
    QCOMPARE(gbkBytes, 101);
}

void CommonTest::floatForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("half") << 85.5 << "85.5";
    QTest::newRow("whole") << 120.0 << "120";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative") << -3.25 << "-3.25";
    // The sum is stored as about 0.30000000000000004; the excess is in the 17th digit and is gone
    // at 15.
    QTest::newRow("15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("large whole") << 123456789012.0 << "123456789012";
    // The general form at 15 significant digits, exponents and roundings included.
    QTest::newRow("15 digits whole") << 123456789012345.0 << "123456789012345";
    QTest::newRow("16 digits") << 1234567890123456.0 << "1.23456789012346e+15";
    QTest::newRow("exponent") << 1e15 << "1e+15";
    // At 15 digits this rounds up to a one with 15 zeros. The exponent has to be chosen after that
    // rounding, or the result would be written out plain.
    QTest::newRow("rounds up to the exponent") << 999999999999999.88 << "1e+15";
    QTest::newRow("small") << 2.5e-7 << "2.5e-07";
    QTest::newRow("small, no exponent") << 0.000123 << "0.000123";
    QTest::newRow("a third") << 1.0 / 3 << "0.333333333333333";
    QTest::newRow("binary below a tie") << 2.675 << "2.675";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("tiniest") << 5e-324 << "4.94065645841247e-324";
}

void CommonTest::floatForm()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(text::fromFloat(value), text);
    // Compared with the parsed text and not with value, because 15 digits do not carry a double
    // exactly: 0.1 + 0.2 is written as 0.3 and comes back as 0.3.
    QCOMPARE(*text::toFloat(text), text.toDouble());
}

void CommonTest::floatsKeptExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: kept
    QTest::newRow("price") << "85.5" << "";
    QTest::newRow("fifteen digits") << "123456789.012345" << "";
    QTest::newRow("fifteen nines") << "999999999999999" << "";
    QTest::newRow("negative fifteen nines") << "-999999999999999" << "";
    QTest::newRow("zeros around the digits") << "000123.4500000000000000000" << "";
    QTest::newRow("small") << "0.000000000000001234" << "";
    QTest::newRow("exponent") << "1.5e3" << "";
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("eighteen digits") << "123456789012345678" << "范围";
    QTest::newRow("sixteen digits") << "1234567890.123456" << "16 位有效数字";
    QTest::newRow("sixteen digits, first zero") << "0.1234567890123456" << "16 位有效数字";
    QTest::newRow("10^15") << "1000000000000000" << "范围";
    QTest::newRow("1e308") << "1e308" << "范围";
    QTest::newRow("negative 1e20") << "-1e20" << "范围";
    QTest::newRow("subnormal") << "4e-320" << "0";
}

// What a float column keeps as typed: at most 15 significant digits within ±999999999999999.
void CommonTest::floatsKeptExactly()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    const std::optional<double> v = common::text::toFloat(text);
    QVERIFY(v);
    const QString said = common::text::floatRefusal(text, *v, QStringLiteral("销售价"));
    if (refusal.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(common::text::toFloat(common::text::fromFloat(*v)), v); // its shown form gives it back
    } else {
        QVERIFY2(said.contains(refusal) && said.contains(QStringLiteral("“销售价”")) && said.contains(text), qPrintable(said));
    }
}

void CommonTest::dateForms()
{
    // Month and day are written without leading zeros; the year is filled up to four digits.
    QCOMPARE(text::fromDate(QDate(2004, 3, 7)), QString("2004/3/7"));
    QCOMPARE(text::fromDate(QDate(2026, 12, 22)), QString("2026/12/22"));
    QCOMPARE(text::fromDate(QDate(999, 1, 1)), QString("0999/1/1")); // read back as written
    QCOMPARE(*text::toDate("0999/1/1"), QDate(999, 1, 1));
    QCOMPARE(*text::toDate("2004/3/7"), QDate(2004, 3, 7));
    // Reading is wider than writing: with slashes the month and day may have one digit or two, and
    // the dashed form is read with two digits each.
    QCOMPARE(*text::toDate("2004/03/07"), QDate(2004, 3, 7));
    QCOMPARE(*text::toDate("2004-03-07"), QDate(2004, 3, 7));
    QVERIFY(!text::toDate("04/3/7"));
    QVERIFY(!text::toDate("2004/3"));
    QVERIFY(!text::toDate("2004-3-7x"));
    // The date part keeps its short form while hour, minute and second have two digits each.
    QCOMPARE(text::clock(QDateTime(QDate(2004, 3, 7), QTime(9, 5, 1))), QString("2004/3/7 09:05:01"));
}

void CommonTest::datesRefused_data()
{
    QTest::addColumn<QString>("text");
    // QDate takes negative years, which the database cannot store: they must not pass as dates.
    QTest::newRow("negative year") << "-999/1/1";
    QTest::newRow("signed year") << "+2004/3/7";
    QTest::newRow("signed month") << "2004/+3/7";
    QTest::newRow("negative day") << "2004/3/-7";
    QTest::newRow("blank inside") << "2004/ 3/7";
    QTest::newRow("year 0") << "0000/1/1";
    QTest::newRow("three-digit month") << "2004/003/7";
    QTest::newRow("full-width digits") << "２００４/3/7";
    // Well formed but not in the calendar: February 2004 has 29 days.
    QTest::newRow("no such day") << "2004/2/30";
    // The dashed form needs two digits in the month, though the slashed form takes one.
    QTest::newRow("iso with one digit") << "2004-3-07";
}

void CommonTest::datesRefused()
{
    QFETCH(QString, text);
    QVERIFY(!text::toDate(text));
    const QByteArray bytes = text.toUtf8();
    // dateOf reads UTF-8 bytes and has to refuse the same texts as toDate. The view only points
    // into bytes, which therefore has to stay alive during the call.
    QVERIFY(!text::dateOf(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

void CommonTest::messageForm_data()
{
    QTest::addColumn<QString>("text");
    // The limit counts characters of the source text, not of the escaped output.
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("shown");

    QTest::newRow("short text as it is") << "城南区 5号楼" << 40 << "城南区 5号楼";
    QTest::newRow("cut after the limit") << QString(100000, u'x') << 5 << "xxxxx…";
    QTest::newRow("exactly the limit") << "12345" << 5 << "12345";
    // The length 8 is given because the text holds a NUL, which would otherwise end it after the
    // first letter.
    QTest::newRow("NUL and ESC") << QString::fromLatin1("a\0b\x1b[2Jc", 8) << 40 << "a\\x00b\\x1B[2Jc";
    QTest::newRow("line breaks and tab") << "a\r\nb\tc" << 40 << "a\\r\\nb\\tc";
    // Characters below 0x100 are escaped with two hex digits, as here; those above take four, as
    // in the next two rows.
    QTest::newRow("C1 control and DEL") << QString::fromUtf8("a\u009b31m\x7f") << 40 << "a\\x9B31m\\x7F";
    QTest::newRow("direction override") << QString::fromUtf8("ab\u202Ecd") << 40 << "ab\\u202Ecd";
    QTest::newRow("unpaired surrogate") << (QString("a") + QChar(0xD800) + "b") << 40 << "a\\uD800b";
    // Each of these characters is two UTF-16 units. A limit of 1 keeps the whole pair and then
    // adds the ellipsis.
    QTest::newRow("pair is one character, never split") << QString::fromUtf8("\U0001F600\U0001F600") << 1
                                                        << QString::fromUtf8("\U0001F600…");
    QTest::newRow("escapes count as one") << QString(50, QChar(0x1b)) << 2 << "\\x1B\\x1B…";
}

void CommonTest::messageForm()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, shown);
    QCOMPARE(text::forMessage(text, maxChars), shown);
}

// A flag is the start of "true" or "false" in either case, one letter being enough. "Truth" is
// longer than the word and differs from it, so it is no flag.
void CommonTest::boolForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: not a flag
    QTest::newRow("True") << "True" << 1;
    QTest::newRow("FALSE") << "FALSE" << 0;
    QTest::newRow("t") << "t" << 1;
    QTest::newRow("Fa") << "Fa" << 0;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("Truth") << "Truth" << -1;
    QTest::newRow("1") << "1" << -1;
}

void CommonTest::boolForm()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    const auto b = text::toBool(text);
    // The column does two jobs: a negative value expects no flag at all, and 0 or 1 is the flag
    // compared below.
    QCOMPARE(b.has_value(), value >= 0);
    if (b)
        QCOMPARE(int(*b), value);
}

// Just three plain digits are read as counts of rooms, halls and baths. Anything else passes
// through unchanged both ways, so a text that cannot be split with certainty is not altered by
// showing and saving it.
void CommonTest::layoutForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("rooms halls baths") << "421" << "4室2厅1卫";
    QTest::newRow("no hall") << "301" << "3室0厅1卫";
    QTest::newRow("in words already") << "3室2厅" << "3室2厅";
    QTest::newRow("a count of two digits") << "1021" << "1021"; // 10-2-1 or 1-02-1: shown as stored
    QTest::newRow("a count missing") << "32" << "32";
    QTest::newRow("wide digits") << "４２１" << "４２１";
    QTest::newRow("empty") << "" << "";
}

// The layout reads in words where it is a code of three counts, and types back to that code.
void CommonTest::layoutForm()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(text::layoutText(stored), shown);
    QCOMPARE(text::layoutCode(shown), stored);
}

// Letters and digits stand for themselves in both forms, in lower case, while a Chinese character
// gives its syllable to one and its first letter to the other: "3号楼A座" becomes 3haolouazuo and
// 3hlaz. Blanks and punctuation are dropped.
void CommonTest::pinyinForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("initials");
    QTest::newRow("place") << "和平里" << "hepingli" << "hpl";
    QTest::newRow("mixed") << "3号楼A座" << "3haolouazuo" << "3hlaz";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("latin only") << "Tom Lee" << "tomlee" << "tomlee";
    QTest::newRow("punctuation") << "学区房，近（重点）小学！" << "xuequfangjinzhongdianxiaoxue" << "xqfjzdxx";
    QTest::newRow("punctuation only") << "，。-—" << "" << "";
    QTest::newRow("full-width letters") << "Ｂ座１２" << "bzuo12" << "bz12";
    // The character takes two UTF-16 units and has to be read as one, or it would have no reading.
    QTest::newRow("outside the basic plane") << "𠀀" << "he" << "h";
}

void CommonTest::pinyinForms()
{
    QFETCH(QString, text);
    QFETCH(QString, whole);
    QFETCH(QString, initials);
    const pinyin::Forms forms = pinyin::formsOf(text);
    QCOMPARE(forms.whole, whole);
    QCOMPARE(forms.initials, initials);
}

void CommonTest::pinyinSearchForms()
{
    // Each word of each text, its whole form and initials, each form once, each after a blank.
    // 学 reads xiao too, 地 de (the phrase 地铁 reads ditie first).
    QCOMPARE(pinyin::searchForms({"和平里", "3号楼A座", "", "李 李", "学区房，近地铁"}),
             QString(" hepingli hpl 3haolouazuo 3hlaz li xuequfang xqf xiaoqufang jinditie jdt jindetie"));
    QCOMPARE(pinyin::searchForms({"", "，"}), QString());
    // Never more readings of a word than are kept, whatever its characters' readings.
    const QStringList many = pinyin::searchForms({"长行长行长行长行"}).split(' ', Qt::SkipEmptyParts);
    QCOMPARE(many.size(), 2 * pinyin::kReadings);
    // The forms were computed from the dictionary.
    QVERIFY2(pinyin::readingsDigest().startsWith("luna_pinyin.dict.yaml sha256:"), qPrintable(pinyin::readingsDigest()));
}

void CommonTest::pinyinOnSeveralThreads()
{
    // Each thread has its own transliterator: the forms come out the same everywhere.
    std::vector<QString> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = pinyin::searchForms({"朝阳区和平里", "张三"}); });
    for (std::thread &t : threads)
        t.join();
    for (const QString &r : results)
        QCOMPARE(r, QString(" chaoyangquhepingli cyqhpl zhaoyangquhepingli zyqhpl zhangsan zs"));
}

// A word is stored in each of its readings, the dictionary's reading of its phrases first, then
// its characters' own readings; a surname's rare reading at the beginning of a word; rare
// readings elsewhere are not stored.
void CommonTest::everyReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("best");        // formsOf's whole form
    QTest::addColumn<QStringList>("stored");  // among the search forms
    QTest::addColumn<QStringList>("notStored");
    QTest::newRow("重庆") << "重庆" << "chongqing" << QStringList{"chongqing", "cq", "zhongqing", "zq"} << QStringList{};
    QTest::newRow("长寿") << "长寿" << "changshou" << QStringList{"changshou", "cs"} << QStringList{};
    QTest::newRow("银行") << "银行" << "yinhang" << QStringList{"yinhang", "yh", "yinxing"} << QStringList{};
    QTest::newRow("厦门") << "厦门" << "xiamen" << QStringList{"xiamen", "xm", "shamen"} << QStringList{};
    QTest::newRow("重要") << "重要" << "zhongyao" << QStringList{"zhongyao", "zy"} << QStringList{};
    QTest::newRow("a phrase inside a word") << "重庆市渝中区" << "chongqingshiyuzhongqu" << QStringList{"cqsyzq"} << QStringList{};
    QTest::newRow("a long phrase whose beginnings are none") << "一暴十寒" << "yipushihan" << QStringList{"ypsh", "yibaoshihan"} << QStringList{};
    QTest::newRow("traditional") << "重慶" << "chongqing" << QStringList{"chongqing", "cq"} << QStringList{};
    QTest::newRow("a surname") << "单雄信" << "danxiongxin" << QStringList{"shanxiongxin", "sxx"} << QStringList{};
    QTest::newRow("a rare reading inside a word") << "城南区" << "chengnanqu" << QStringList{"cnq"} << QStringList{"chengnanou"};
    QTest::newRow("extension A") << "刘䶮" << "liuyan" << QStringList{"liuyan", "ly"} << QStringList{};
    QTest::newRow("an everyday reading the dictionary weighs at 0 %") << "物业管理好" << "wuyeguanlihao" << QStringList{"wyglh"} << QStringList{};
    QTest::newRow("the same at a word's beginning") << "开元广场" << "kaiyuanguangchang" << QStringList{"kygc"} << QStringList{};
    QTest::newRow("ü as v and as u") << "绿地" << "lvdi" << QStringList{"lvdi", "ludi", "ld"} << QStringList{};
}

void CommonTest::everyReading()
{
    QFETCH(QString, text);
    QFETCH(QString, best);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, notStored);
    const QStringList forms = pinyin::searchForms({text}).split(' ', Qt::SkipEmptyParts);
    QCOMPARE(pinyin::formsOf(text).whole, best);
    if (!best.isEmpty())
        QCOMPARE(forms.value(0), best);
    for (const QString &form : stored)
        QVERIFY2(forms.contains(form), qPrintable(form + " not in" + forms.join(' ')));
    for (const QString &form : notStored)
        QVERIFY2(!forms.contains(form), qPrintable(form + " in" + forms.join(' ')));
}

// Chinese typed in traditional characters is looked for in the simplified form the listings hold;
// characters of the simplified set stay as typed.
void CommonTest::typedTraditional_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("looked");
    QTest::newRow("a character") << "裏" << "里";
    QTest::newRow("a place") << "和平裏" << "和平里";
    QTest::newRow("a building") << "3號樓" << "3号楼";
    QTest::newRow("a phrase") << "瀋陽" << "沈阳";
    QTest::newRow("simplified") << "和平里" << "和平里";
    QTest::newRow("a simplified character OpenCC converts") << "乾县" << "乾县";
    QTest::newRow("latin") << "hpl 20" << "hpl 20";
    QTest::newRow("empty") << "" << "";
}

void CommonTest::typedTraditional()
{
    QFETCH(QString, typed);
    QFETCH(QString, looked);
    QCOMPARE(pinyin::typedSimplified(typed), looked);
}

// The key is the typed text in lower case without blanks and apostrophes, ready to compare with
// the search forms. It is empty when the text has no letter or holds another kind of character; a
// "%" is not just skipped, it refuses the whole text.
void CommonTest::typedPinyin_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("key");
    QTest::newRow("initials") << "hpl" << "hpl";
    QTest::newRow("capitals and blanks") << " He Ping Li " << "hepingli";
    QTest::newRow("apostrophe") << "xi'an" << "xian";
    QTest::newRow("letters and digits") << "3hl" << "3hl";
    QTest::newRow("digits only") << "0571" << "";
    QTest::newRow("chinese") << "和平里" << "";
    QTest::newRow("chinese and latin") << "和平li" << "";
    QTest::newRow("wildcard") << "h%l" << "";
    QTest::newRow("empty") << "" << "";
}

void CommonTest::typedPinyin()
{
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QCOMPARE(pinyin::typedKey(typed), key);
}

void CommonTest::passwordForm()
{
    const QString h1 = password::hash("秘密 pw");
    const QString h2 = password::hash("秘密 pw");
    QVERIFY(h1.startsWith("$argon2id$"));
    QVERIFY(h1 != h2); // a fresh salt each time
    QVERIFY(password::isHashForm(h1));
    QVERIFY(password::matches(h1, "秘密 pw"));
    QVERIFY(!password::matches(h1, "秘密 PW"));
    QVERIFY(!password::matches(h1, h1)); // the stored text itself is no password
    // An empty password is a password like any other.
    QVERIFY(password::matches(password::hash(""), ""));
    // Only a well-formed hash counts as one.
    QVERIFY(!password::isHashForm("$argon2id$"));
    // The parameters are there, but only one field follows them, where the form needs both a salt
    // and a hash.
    QVERIFY(!password::isHashForm("$argon2id$v=19$m=65536,t=2,p=1$abc"));
    QVERIFY(!password::isHashForm("123456"));
}

void CommonTest::plainPasswordsCompareExactly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("match");
    QTest::newRow("equal") << "abc" << "abc" << true;
    QTest::newRow("case counts") << "abc" << "ABC" << false;
    QTest::newRow("blank counts") << "abc" << "abc " << false;
    QTest::newRow("empty") << "" << "" << true;
    QTest::newRow("empty typed") << "abc" << "" << false;
}

// A stored text that is not in the hash form is compared as it stands, without trimming or folding
// case.
void CommonTest::plainPasswordsCompareExactly()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, match);
    QCOMPARE(password::matches(stored, typed), match);
}

// None of these helpers needs a window, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(CommonTest)
#include "tst_common.moc"
