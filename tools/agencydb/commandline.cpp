/*
 * Turns the program's raw argument list into a checked request and writes the usage text, both
 * from one table of commands. makeCommands() describes the commands with the small builders above
 * it, and commands() builds that table once and keeps it. parse() settles help and version first,
 * then finds the command, splits what follows into plain arguments and option values, checks them
 * against their ValueSpec and puts the accepted ones in a fixed order. The CommandSpec pointers
 * handed out point into the kept table. Rules that tie several options together are not expressed
 * in the table.
 */
#include "commandline.h"
#include "commands.h"

#include "common/textforms.h"
#include "data/version.h"
#include "deals/dealstatistics.h"

#include <algorithm>
#include <optional>

namespace agencydb {

namespace {

// Serves as the accepted words of --nature and --as and, joined with "|", as their label in the
// usage, so export and import take the same four words.
const QStringList kNatures = {QStringLiteral("all"), QStringLiteral("detailed"), QStringLiteral("non-detailed"), QStringLiteral("shared")};
// The accepted words of history --kind; the description of that command is filled from the same
// list, so a new kind shows up in both.
const QStringList kKinds = {QStringLiteral("listing"), QStringLiteral("deal"), QStringLiteral("customer"), QStringLiteral("knowledge"),
                            QStringLiteral("policy")};

// Kind stays at its default, Text, for which problemWith() refuses only the empty string.
ValueSpec text(const QString &label)
{
    return {label};
}

// The default bounds also choose the wording of the message: 1 with no upper limit reads as "a
// positive integer", while a real upper limit makes the message name the whole range.
ValueSpec number(const QString &label, qint64 least = 1, qint64 most = std::numeric_limits<qint64>::max())
{
    return {label, ValueSpec::Number, least, most};
}

ValueSpec date()
{
    return {QStringLiteral("日期"), ValueSpec::Date};
}

// A choice the usage names by `label`; a label that lists the choices wants a `noun` for the messages.
ValueSpec choice(const QString &label, const QStringList &choices, const QString &noun = {})
{
    // Only label and kind are set in the braces; the number bounds keep their defaults, which a
    // Choice does not look at.
    ValueSpec v{label, ValueSpec::Choice};
    v.choices = choices;
    v.noun = noun;
    return v;
}

// The empty value gives an empty label, and that is how parse() knows that the option takes no
// value and must not consume the next argument.
OptionSpec flag(const QString &name)
{
    return {name, {}};
}

OptionSpec option(const QString &name, const ValueSpec &value, bool required = false)
{
    return {name, value, required};
}

// The entries are filled by position, in the member order of CommandSpec: name, function, words,
// arguments, required count, options, synopsis, description, moreArguments. A member inserted in
// the middle of that struct shifts the values of every entry here.
QList<CommandSpec> makeCommands()
{
    const QString natures = kNatures.join(QLatin1Char('|'));
    const ValueSpec file = text(QStringLiteral("文件")), folder = text(QStringLiteral("文件夹"));
    QList<CommandSpec> list;
    list.append({QStringLiteral("init"), initCommand, {}, {}, 0, {option(QStringLiteral("--group"), text(QStringLiteral("组名")))},
                 QStringLiteral("init [--group 组名]"),
                 QStringLiteral("建立 AGENCYDB 所指的数据库，并设定两个操作员的初始密码\n"
                                "（取自 AGENCYDB_ADMIN_PASSWORD、AGENCYDB_USER_PASSWORD，否则在终端询问）；\n"
                                "数据库文件只有本人能读写，给出 --group 时该用户组的成员也能读写")});
    // The upper bound is that of int, so a larger count is refused by the parser. 0 is accepted,
    // and the argument may be left out because the required count is 0.
    list.append({QStringLiteral("demo"), demoCommand, {}, {number(QStringLiteral("条数"), 0, std::numeric_limits<int>::max())}, 0, {},
                 QStringLiteral("demo [条数]"),
                 QStringLiteral("加入这么多条演示房源（默认 200）及成交、文章和统计数据，供试用")});
    list.append({QStringLiteral("check"), checkCommand, {}, {}, 0, {},
                 QStringLiteral("check"),
                 QStringLiteral("检查数据库能否使用、是否完好（引擎的完整性检查；可用时退出码为 0）")});
    list.append({QStringLiteral("upgrade"), upgradeCommand, {}, {}, 0, {},
                 QStringLiteral("upgrade"),
                 QStringLiteral("把旧版本的数据表升级到本程序的版本（在一个事务中完成，失败时不做任何改动）")});
    list.append({QStringLiteral("backup"), backupCommand, {}, {file}, 1, {},
                 QStringLiteral("backup 文件"),
                 QStringLiteral("写一份数据备份并检查它（打开、完整性检查、逐表核对行数），没通过检查的备份会被删除")});
    list.append({QStringLiteral("restore"), restoreCommand, {}, {file}, 1, {flag(QStringLiteral("--replace"))},
                 QStringLiteral("restore 文件 [--replace]"),
                 QStringLiteral("先检查备份文件，再用它恢复数据库；数据库中已有数据时须加 --replace 才会替换")});
    // The file is declared optional because with --xlsx or --csv it comes as the option's value
    // instead. The parser therefore also lets through a line with no file at all, or with several,
    // and leaves that to exportCommand. In the synopsis one arg() call replaces both occurrences
    // of %1.
    list.append({QStringLiteral("export"), exportCommand, {}, {file}, 0,
                 {option(QStringLiteral("--nature"), choice(natures, kNatures, QStringLiteral("数据类型"))),
                  option(QStringLiteral("--xlsx"), file), option(QStringLiteral("--csv"), file), option(QStringLiteral("--photos"), folder)},
                 QStringLiteral("export [--nature %1] [--photos 文件夹] 文件\n"
                                "export [--nature %1] --xlsx 文件|--csv 文件").arg(natures),
                 QStringLiteral("把房源写入文本文件（GB18030 编码，GBK 里有的字照 GBK 写；每行一条房源，与“文件导出”相同）：\n"
                                "全部数据、详细数据、非详细数据或共享数据（默认 shared，与对话框相同）；\n"
                                "给出 --photos 时把这些房源的照片写入该文件夹（每条房源一个以中介编号命名的子文件夹）；\n"
                                "给出 --xlsx 或 --csv 时写成 Excel 工作簿或 CSV 表格（UTF-8），每列一栏")});
    // Here the file is required, unlike in export, since no option can stand in for it. The label
    // of --as is the list of choices, so the noun is what a message calls the value.
    list.append({QStringLiteral("import"), importCommand, {}, {file}, 1,
                 {option(QStringLiteral("--as"), choice(natures, kNatures, QStringLiteral("数据类型"))), option(QStringLiteral("--photos"), folder)},
                 QStringLiteral("import [--as %1] [--photos 文件夹] 文件").arg(natures),
                 QStringLiteral("把文本文件中的房源加入房源表（与“文件导入”相同）：all 保留每行的数据性质，\n"
                                "其余把房源存为详细、非详细（不含位置和联系方式）或共享数据（默认 shared）；\n"
                                "给出 --photos 时一并加入 export --photos 写在该文件夹中的照片")});
    const QStringList photoActions = {QStringLiteral("add"), QStringLiteral("list"), QStringLiteral("export"), QStringLiteral("remove")};
    // Only the action is required, as "photos list" has no file. The closing true lets the last
    // argument repeat: "photos add --listing 7 a.jpg b.jpg" has three plain arguments, the first
    // checked as the action and the other two as files. --index is needed by remove alone, so it
    // cannot be marked required here.
    list.append({QStringLiteral("photos"), photosCommand, {},
                 {choice(photoActions.join(QLatin1Char('|')), photoActions, QStringLiteral("操作")), file}, 1,
                 {option(QStringLiteral("--listing"), number(QStringLiteral("中介编号")), true),
                  option(QStringLiteral("--index"), number(QStringLiteral("序号")))},
                 QStringLiteral("photos add --listing 中介编号 文件…\n"
                                "photos list --listing 中介编号\n"
                                "photos export --listing 中介编号 文件夹\n"
                                "photos remove --listing 中介编号 --index 序号"),
                 QStringLiteral("给房源加入照片（JPEG、PNG 等；一个文件不能用时一张也不加），逐行列出房源的照片\n"
                                "（序号、封面、像素、大小、文件名），把照片写入文件夹（01.jpg、02.png……），\n"
                                "或删去一张照片（序号从 1 数起）"),
                 true});
    // "rebuild" is a fixed word, not an argument: it must follow the name directly and is not
    // counted among the plain arguments. The limits of --year come from the deals module, and the
    // message for a year outside them quotes both.
    list.append({QStringLiteral("stats"), statsCommand, {QStringLiteral("rebuild")}, {}, 0,
                 {option(QStringLiteral("--year"), number(QStringLiteral("年份"), deals::kFirstYear, deals::kLastYear))},
                 QStringLiteral("stats rebuild [--year 年份]"),
                 QStringLiteral("按成交记录重算有成交的各年份的六张统计表（给出 --year 时只算这一年）")});
    // --pdf is required for each kind of report. --deal belongs to contract and the other
    // selections to the lists, which the table cannot say, so the parser accepts any mixture of
    // them.
    list.append({QStringLiteral("report"), reportCommand, {},
                 {choice(QStringLiteral("报表种类"), {QStringLiteral("detailed"), QStringLiteral("sale-list"), QStringLiteral("rental-list"),
                                                  QStringLiteral("contract")})},
                 1,
                 {option(QStringLiteral("--number"), number(QStringLiteral("中介编号"))),
                  option(QStringLiteral("--after"), date()),
                  option(QStringLiteral("--on"), date()),
                  option(QStringLiteral("--before"), date()),
                  option(QStringLiteral("--deal"), number(QStringLiteral("成交编号"))),
                  option(QStringLiteral("--pdf"), file, true)},
                 QStringLiteral("report detailed|sale-list|rental-list [--number 中介编号|--after 日期|--on 日期|--before 日期] --pdf 文件\n"
                                "report contract --deal 成交编号 --pdf 文件"),
                 QStringLiteral("按“数据打印”的选择把详细资料或出售、出租简表写成 PDF 文件（日期写成 2004/3/7），\n"
                                "或把一条成交记录的合同写成 PDF 文件")});
    // One of --customer and --listing is wanted, but neither can be marked required without
    // forbidding the other form of the command.
    list.append({QStringLiteral("match"), matchCommand, {}, {}, 0,
                 {option(QStringLiteral("--customer"), number(QStringLiteral("客户编号"))),
                  option(QStringLiteral("--listing"), number(QStringLiteral("中介编号"))),
                  flag(QStringLiteral("--shared"))},
                 QStringLiteral("match --customer 客户编号 [--shared] | --listing 中介编号"),
                 QStringLiteral("逐行列出符合客户需求的房源（--shared 含共享房源），或需求与房源相符的有效客户")});
    // The ranges are declared as text, so here they are only checked for not being empty. An open
    // range such as "--price -100" gets through as a value because isOption() does not count a
    // dash followed by a digit as an option.
    list.append({QStringLiteral("search"), searchCommand, {}, {}, 0,
                 {option(QStringLiteral("--text"), text(QStringLiteral("文字"))),
                  option(QStringLiteral("--trade"), choice(QStringLiteral("买卖|租赁"), {QStringLiteral("买卖"), QStringLiteral("租赁")}, QStringLiteral("交易类型"))),
                  option(QStringLiteral("--price"), text(QStringLiteral("从-到"))),
                  option(QStringLiteral("--area"), text(QStringLiteral("从-到")))},
                 QStringLiteral("search [--text 文字] [--trade 买卖|租赁] [--price 从-到] [--area 从-到]"),
                 QStringLiteral("逐行列出“房源查询”找到的本公司房源（不含共享房源），中介编号在前，各栏以制表符分开，\n"
                                "按中介编号排列（不给 --trade 时先买卖后租赁）：文字可以是用空格分开的几个词，每个词都要在\n"
                                "地区、地点、位置、联系人、电话或备注里找到（中文、拼音全拼或头一个字母、数字都行）；\n"
                                "价格买卖按销售价（万元）、租赁按月租金（元），面积按建筑面积（平方米），只给一头也可以（如 50-、-100）")});
    // The options are alternatives, so none is marked required. --kind goes with --deleted and
    // --restore, and its label is a plain word, which messages can use without a noun.
    list.append({QStringLiteral("history"), historyCommand, {}, {}, 0,
                 {option(QStringLiteral("--listing"), number(QStringLiteral("中介编号"))),
                  option(QStringLiteral("--deal"), number(QStringLiteral("成交编号"))),
                  option(QStringLiteral("--customer"), number(QStringLiteral("客户编号"))),
                  option(QStringLiteral("--knowledge"), number(QStringLiteral("编号"))),
                  option(QStringLiteral("--policy"), number(QStringLiteral("编号"))),
                  flag(QStringLiteral("--deleted")),
                  option(QStringLiteral("--restore"), number(QStringLiteral("编号"))),
                  option(QStringLiteral("--kind"), choice(QStringLiteral("种类"), kKinds)),
                  option(QStringLiteral("--prune-before"), date())},
                 QStringLiteral("history --listing 中介编号 | --deal 成交编号 | --customer 客户编号 | --knowledge 编号 | --policy 编号\n"
                                "history --deleted [--kind 种类] | --restore 编号 [--kind 种类]\n"
                                "history --prune-before 日期"),
                 QStringLiteral("逐行列出一条房源、成交、客户或文章（购房常识、政策法规）的修改记录，每个改动的字段一行\n"
                                "（时间、操作员、工作站、操作、字段、修改前、修改后）；列出被删除（成交：作废）的记录，\n"
                                "把一条原样恢复（编号不变；成交连同合同和统计）；种类为 %1，默认 listing（房源）；\n"
                                "或删去某日（写成 2004-03-07 或 2004/3/7）以前的修改记录").arg(kKinds.join(QLatin1Char('|')))});
    // The deal is named by a required option rather than a plain argument, so a bare number after
    // "cancel" is refused as superfluous.
    list.append({QStringLiteral("deal"), dealCommand, {QStringLiteral("cancel")}, {}, 0,
                 {option(QStringLiteral("--deal"), number(QStringLiteral("成交编号")), true)},
                 QStringLiteral("deal cancel --deal 成交编号"),
                 QStringLiteral("作废一笔记错的成交：成交记录、它的合同和它在统计中的份额在一个事务中一起退回，\n"
                                "修改记录留着它，可用 history --restore 成交编号 --kind deal 找回")});
    list.append({QStringLiteral("password"), passwordCommand, {}, {choice(QStringLiteral("admin|user"), {QStringLiteral("admin"), QStringLiteral("user")}, QStringLiteral("操作员"))}, 1, {},
                 QStringLiteral("password admin|user"),
                 QStringLiteral("给系统管理员（admin）或普通用户（user）设新密码（忘了密码时）：取自\n"
                                "AGENCYDB_ADMIN_PASSWORD 或 AGENCYDB_USER_PASSWORD，否则在终端询问两次；修改记录只记下改过密码")});
    // No function is given: parse() answers help before it looks for a command, and the entry is
    // there for the usage text and for "help help".
    list.append({QStringLiteral("help"), nullptr, {}, {text(QStringLiteral("命令"))}, 0, {},
                 QStringLiteral("help [命令] | --help [命令] | -h [命令] | 命令 --help | 命令 -h"),
                 QStringLiteral("显示这份用法，或一个命令的用法")});
    // Listed like a command so that the usage shows it and "help --version" finds it; parse()
    // recognises the word itself before the lookup, so the null function is not reached through a
    // Run result.
    list.append({QStringLiteral("--version"), nullptr, {}, {}, 0, {},
                 QStringLiteral("--version"),
                 QStringLiteral("显示程序的版本")});
    return list;
}

// What is wrong with `value` for `spec`, or nothing. `option` names the option it was given to, if any.
QString problemWith(const ValueSpec &spec, const QString &value, const QString &option)
{
    // Each case returns an empty string for a good value and otherwise leaves in rule the second
    // half of the message, which is put together once below the switch.
    QString rule;
    switch (spec.kind) {
    case ValueSpec::Text:
        if (!value.isEmpty())
            return {};
        rule = QStringLiteral("不能是空的");
        break;
    case ValueSpec::Number: {
        // toInteger() gives no value for text that is not a whole number, so such text and a
        // number out of range end in the same message.
        const std::optional<qint64> n = common::text::toInteger(value);
        if (n && *n >= spec.least && *n <= spec.most)
            return {};
        // Three wordings: --year names both ends of its range, --listing with 1 and no upper limit
        // asks for a positive integer, and any other lower bound alone is quoted as the least
        // value.
        if (spec.most != std::numeric_limits<qint64>::max())
            rule = QStringLiteral("应为 %1 到 %2 之间的整数").arg(spec.least).arg(spec.most);
        else if (spec.least == 1)
            rule = QStringLiteral("应为正整数");
        else
            rule = QStringLiteral("应为不小于 %1 的整数").arg(spec.least);
        break;
    }
    case ValueSpec::Date:
        if (common::text::toDate(value))
            return {};
        rule = QStringLiteral("应写成 2004/3/7 或 2004-03-07 这样的日期");
        break;
    case ValueSpec::Choice:
        if (spec.choices.contains(value))
            return {};
        // Joins all choices but the last with "、" and sets the last apart, as in "应为
        // all、detailed、non-detailed 或 shared". The list must not be empty, since last() needs an
        // element.
        rule = QStringLiteral("应为 %1 或 %2").arg(spec.choices.mid(0, spec.choices.size() - 1).join(QStringLiteral("、")), spec.choices.last());
        break;
    }
    const QString noun = spec.noun.isEmpty() ? spec.label : spec.noun;
    // With an option the message reads like "选项 --index 的序号应为正整数", without one it starts at the
    // noun. The three-argument arg() replaces all places in one pass, so a "%" sequence in an
    // inserted text is not itself replaced.
    const QString what = option.isEmpty() ? noun + rule : QStringLiteral("选项 %1 的%2%3").arg(option, noun, rule);
    // A Text value fails only when it is empty, so there is nothing to quote after it. The other
    // kinds append what was typed.
    return spec.kind == ValueSpec::Text ? what : what + QStringLiteral("：") + value;
}

// The value in the form the commands read: a number in plain decimals (" 07" is 7).
QString checkedForm(const ValueSpec &spec, const QString &value)
{
    // Dereferences the result unchecked, so it may be called only after problemWith() has accepted
    // the same value for the same spec. Dates and choices are passed on as typed.
    return spec.kind == ValueSpec::Number ? QString::number(*common::text::toInteger(value)) : value;
}

// Prefixes each line separately, so that a synopsis with several forms, such as that of photos,
// shows "agencydb" in front of every one.
QString indented(const QString &lines, const QString &prefix)
{
    QStringList out;
    for (const QString &line : lines.split(QLatin1Char('\n')))
        out << prefix + line;
    return out.join(QLatin1Char('\n'));
}

QString commandUsage(const CommandSpec &c)
{
    return indented(c.synopsis, QStringLiteral("  agencydb ")) + QLatin1Char('\n')
           + indented(c.description, QStringLiteral("      ")) + QLatin1Char('\n');
}

bool isHelp(const QString &a)
{
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// "-x", "--name": an option; "-", "-5" and "-2.5" are plain arguments.
bool isOption(const QString &a)
{
    // "--" counts as an option here. parse() relies on this: the end marker reaches its own test
    // in the loop, and it cannot be swallowed as the value of the option before it.
    return a.size() > 1 && a[0] == QLatin1Char('-') && !a[1].isDigit() && a[1] != QLatin1Char('.');
}

Parsed failed(const CommandSpec *command, const QString &why)
{
    Parsed p;
    p.kind = Parsed::Error;
    p.command = command;
    p.error = why;
    return p;
}

} // namespace

// The static list is built on the first call and not changed afterwards, so pointers to its
// elements, as findCommand() and Parsed::command hold them, stay valid while the program runs.
const QList<CommandSpec> &commands()
{
    static const QList<CommandSpec> list = makeCommands();
    return list;
}

// The name must match exactly, including case; nullptr tells the caller that there is no such
// command.
const CommandSpec *findCommand(const QString &name)
{
    for (const CommandSpec &c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

QString usageText(const CommandSpec *command)
{
    if (command)
        return QStringLiteral("用法：\n") + commandUsage(*command);
    QString text = QStringLiteral("用法：agencydb 命令 [参数]，对环境变量 AGENCYDB 所指的数据库操作\n");
    for (const CommandSpec &c : commands())
        text += commandUsage(c);
    return text;
}

QString versionText()
{
    return QStringLiteral("agencydb（中介管理系统）%1，数据表第 %2 版\n").arg(QStringLiteral(AGENCY_VERSION)).arg(data::version::latest());
}

Parsed parse(const QStringList &arguments)
{
    // Only the program's name, or not even that: the empty error text lets the caller tell this
    // from a mistyped line.
    if (arguments.size() < 2)
        return failed(nullptr, QString());
    const QString &first = arguments[1];
    if (isHelp(first) || first == QLatin1String("help")) {
        Parsed p;
        p.kind = Parsed::Help;
        // "help --help" falls through to the usage of all commands instead of looking for a
        // command of that name.
        if (arguments.size() > 2 && !isHelp(arguments[2])) { // help backup, --help backup
            p.command = findCommand(arguments[2]);
            if (!p.command)
                return failed(nullptr, QStringLiteral("没有这个命令：%1").arg(arguments[2]));
            // The usage attached to this error is that of help itself, not of the command asked
            // about.
            if (arguments.size() > 3)
                return failed(findCommand(QStringLiteral("help")), QStringLiteral("多余的参数：%1").arg(arguments[3]));
        }
        return p;
    }
    if (first == QLatin1String("--version")) {
        if (arguments.size() > 2)
            return failed(nullptr, QStringLiteral("多余的参数：%1").arg(arguments[2]));
        Parsed p;
        p.kind = Parsed::Version;
        return p;
    }
    const CommandSpec *command = findCommand(first);
    if (!command)
        return failed(nullptr, isOption(first) ? QStringLiteral("未知的选项：%1").arg(first)
                                               : QStringLiteral("没有这个命令：%1").arg(first));

    const QStringList rest = arguments.mid(2);
    // Looks for a help request before anything is checked, so that "export --bogus --help" shows
    // the usage instead of an error. The scan does not know which arguments are option values:
    // "search --text -h" asks for help too.
    for (const QString &a : rest) {
        if (a == QLatin1String("--"))
            break;
        if (isHelp(a)) {
            Parsed p;
            p.kind = Parsed::Help;
            p.command = command;
            return p;
        }
    }

    int i = 0;
    // Fixed words must come first and in order; "stats --year 2004 rebuild" is refused. The loop
    // leaves i at the first argument after them, where the next loop goes on.
    for (const QString &word : command->words) {
        if (i >= rest.size() || rest[i] != word)
            return failed(command, QStringLiteral("“%1”后面应为“%2”").arg(command->name, word));
        ++i;
    }
    QStringList plain;
    // values and given run parallel to command->options, index for index, which later lets the
    // options be written out in table order.
    QList<QString> values(command->options.size());
    QList<bool> given(command->options.size(), false);
    bool optionsEnded = false;
    for (; i < rest.size(); ++i) {
        const QString &a = rest[i];
        // After the end marker everything is plain, a second "--" included.
        if (optionsEnded || !isOption(a)) {
            plain << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        int k = 0;
        // Option names are compared whole: there are no abbreviations, and "--listing=7" is an
        // unknown option.
        while (k < command->options.size() && command->options[k].name != a)
            ++k;
        if (k == command->options.size())
            return failed(command, QStringLiteral("未知的选项：%1").arg(a));
        if (given[k])
            return failed(command, QStringLiteral("选项 %1 只能给出一次").arg(a));
        given[k] = true;
        const OptionSpec &option = command->options[k];
        if (option.value.label.isEmpty())
            continue;
        // A following option means that the value was forgotten. A folder called "-old" must
        // therefore be written "./-old" to be taken as a value.
        if (i + 1 >= rest.size() || isOption(rest[i + 1]))
            return failed(command, QStringLiteral("选项 %1 缺少值（%2）").arg(a, option.value.label));
        // Steps over the value as well, so that the loop does not meet it again as a plain
        // argument.
        values[k] = rest[++i];
        if (const QString problem = problemWith(option.value, values[k], a); !problem.isEmpty())
            return failed(command, problem);
        values[k] = checkedForm(option.value, values[k]);
    }
    // In the table the required count never exceeds the number of declared arguments, so the index
    // of the first missing one is valid.
    if (plain.size() < command->required)
        return failed(command, QStringLiteral("缺少参数：%1").arg(command->arguments[plain.size()].label));
    if (plain.size() > command->arguments.size() && !command->moreArguments)
        return failed(command, QStringLiteral("多余的参数：%1").arg(plain[command->arguments.size()]));
    for (qsizetype j = 0; j < plain.size(); ++j) {
        // Extra arguments are checked against the last spec. With no declared arguments the index
        // would be -1, but the test above has already refused any plain argument in that case.
        const ValueSpec &spec = command->arguments[std::min(j, command->arguments.size() - 1)];
        if (const QString problem = problemWith(spec, plain[j], {}); !problem.isEmpty())
            return failed(command, problem);
        plain[j] = checkedForm(spec, plain[j]);
    }
    // Required options are looked at last, so a wrong value is reported before a missing option.
    for (qsizetype k = 0; k < command->options.size(); ++k)
        if (command->options[k].required && !given[k])
            return failed(command, QStringLiteral("缺少选项：%1 %2").arg(command->options[k].name, command->options[k].value.label));

    Parsed p;
    p.kind = Parsed::Run;
    p.command = command;
    // For example, "agencydb photos --listing 07 add a.jpg" becomes "agencydb photos add a.jpg
    // --listing 7". The fixed words are taken from the table and the "--" marker is dropped.
    p.arguments << arguments[0] << command->name << command->words << plain;
    // Options that were not given are left out altogether, and a flag appears as its name alone,
    // so a command body finds a value only after an option that takes one.
    for (int k = 0; k < command->options.size(); ++k) {
        if (!given[k])
            continue;
        p.arguments << command->options[k].name;
        if (!command->options[k].value.label.isEmpty())
            p.arguments << values[k];
    }
    return p;
}

} // namespace agencydb
