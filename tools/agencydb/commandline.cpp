#include "commandline.h"

#include "data/version.h"

namespace agencydb {

namespace {

const QString kNatures = QStringLiteral("all|detailed|non-detailed|shared");
const QString kKinds = QStringLiteral("listing|deal|customer|knowledge|policy");

QList<CommandSpec> makeCommands()
{
    QList<CommandSpec> list;
    list.append({QStringLiteral("init"), {}, {}, 0, {{QStringLiteral("--group"), QStringLiteral("组名")}},
                 QStringLiteral("init [--group 组名]"),
                 QStringLiteral("建立 AGENCYDB 所指的数据库，并设定两个操作员的初始密码\n"
                                "（取自 AGENCYDB_ADMIN_PASSWORD、AGENCYDB_USER_PASSWORD，否则在终端询问）；\n"
                                "数据库文件只有本人能读写，给出 --group 时该用户组的成员也能读写")});
    list.append({QStringLiteral("demo"), {}, {QStringLiteral("条数")}, 0, {},
                 QStringLiteral("demo [条数]"),
                 QStringLiteral("加入这么多条演示房源（默认 200）及成交、文章和统计数据，供试用")});
    list.append({QStringLiteral("check"), {}, {}, 0, {},
                 QStringLiteral("check"),
                 QStringLiteral("检查数据库能否使用、是否完好（引擎的完整性检查；可用时退出码为 0）")});
    list.append({QStringLiteral("upgrade"), {}, {}, 0, {},
                 QStringLiteral("upgrade"),
                 QStringLiteral("把旧版本的数据表升级到本程序的版本（在一个事务中完成，失败时不做任何改动）")});
    list.append({QStringLiteral("backup"), {}, {QStringLiteral("文件")}, 1, {},
                 QStringLiteral("backup 文件"),
                 QStringLiteral("写一份数据备份并检查它（打开、完整性检查、逐表核对行数），没通过检查的备份会被删除")});
    list.append({QStringLiteral("restore"), {}, {QStringLiteral("文件")}, 1, {{QStringLiteral("--replace"), {}}},
                 QStringLiteral("restore 文件 [--replace]"),
                 QStringLiteral("先检查备份文件，再用它恢复数据库；数据库中已有数据时须加 --replace 才会替换")});
    list.append({QStringLiteral("export"), {}, {QStringLiteral("文件")}, 0,
                 {{QStringLiteral("--nature"), kNatures}, {QStringLiteral("--xlsx"), QStringLiteral("文件")}, {QStringLiteral("--csv"), QStringLiteral("文件")},
                  {QStringLiteral("--photos"), QStringLiteral("文件夹")}},
                 QStringLiteral("export [--nature %1] [--photos 文件夹] 文件 | --xlsx 文件 | --csv 文件").arg(kNatures),
                 QStringLiteral("把房源写入文本文件（GBK 编码，每行一条房源，与“文件导出”相同）：\n"
                                "全部数据、详细数据、非详细数据或共享数据（默认 shared，与对话框相同）；\n"
                                "给出 --photos 时把这些房源的照片写入该文件夹（每条房源一个以中介编号命名的子文件夹）；\n"
                                "给出 --xlsx 或 --csv 时写成 Excel 工作簿或 CSV 表格（UTF-8），每列一栏")});
    list.append({QStringLiteral("import"), {}, {QStringLiteral("文件")}, 1,
                 {{QStringLiteral("--as"), kNatures}, {QStringLiteral("--photos"), QStringLiteral("文件夹")}},
                 QStringLiteral("import [--as %1] [--photos 文件夹] 文件").arg(kNatures),
                 QStringLiteral("把文本文件中的房源加入房源表（与“文件导入”相同）：all 保留每行的数据性质，\n"
                                "其余把房源存为详细、非详细（不含位置和联系方式）或共享数据（默认 shared）；\n"
                                "给出 --photos 时一并加入 export --photos 写在该文件夹中的照片")});
    list.append({QStringLiteral("photos"), {}, {QStringLiteral("add|list|export|remove"), QStringLiteral("文件")}, 1,
                 {{QStringLiteral("--listing"), QStringLiteral("中介编号")}, {QStringLiteral("--index"), QStringLiteral("序号")}},
                 QStringLiteral("photos add --listing 中介编号 文件…\n"
                                "photos list --listing 中介编号\n"
                                "photos export --listing 中介编号 文件夹\n"
                                "photos remove --listing 中介编号 --index 序号"),
                 QStringLiteral("给房源加入照片（JPEG、PNG 等；一个文件不能用时一张也不加），逐行列出房源的照片\n"
                                "（序号、封面、像素、大小、文件名），把照片写入文件夹（01.jpg、02.png……），\n"
                                "或删去一张照片（序号从 1 数起）"),
                 true});
    list.append({QStringLiteral("stats"), {QStringLiteral("rebuild")}, {}, 0, {{QStringLiteral("--year"), QStringLiteral("年份")}},
                 QStringLiteral("stats rebuild [--year 年份]"),
                 QStringLiteral("按成交记录重算有成交的各年份的六张统计表（给出 --year 时只算这一年）")});
    list.append({QStringLiteral("report"), {}, {QStringLiteral("报表种类")}, 1,
                 {{QStringLiteral("--number"), QStringLiteral("编号")},
                  {QStringLiteral("--after"), QStringLiteral("日期")},
                  {QStringLiteral("--on"), QStringLiteral("日期")},
                  {QStringLiteral("--before"), QStringLiteral("日期")},
                  {QStringLiteral("--deal"), QStringLiteral("成交编号")},
                  {QStringLiteral("--pdf"), QStringLiteral("文件")}},
                 QStringLiteral("report detailed|sale-list|rental-list [--number 编号|--after 日期|--on 日期|--before 日期] --pdf 文件\n"
                                "report contract --deal 成交编号 --pdf 文件"),
                 QStringLiteral("按“数据打印”的选择把详细资料或出售、出租简表写成 PDF 文件（日期写成 2004/3/7），\n"
                                "或把一条成交记录的合同写成 PDF 文件")});
    list.append({QStringLiteral("match"), {}, {}, 0,
                 {{QStringLiteral("--customer"), QStringLiteral("客户编号")},
                  {QStringLiteral("--listing"), QStringLiteral("中介编号")},
                  {QStringLiteral("--shared"), {}}},
                 QStringLiteral("match --customer 客户编号 [--shared] | --listing 中介编号"),
                 QStringLiteral("逐行列出符合客户需求的房源（--shared 含共享房源），或需求与房源相符的有效客户")});
    list.append({QStringLiteral("history"), {}, {}, 0,
                 {{QStringLiteral("--listing"), QStringLiteral("中介编号")},
                  {QStringLiteral("--deal"), QStringLiteral("成交编号")},
                  {QStringLiteral("--customer"), QStringLiteral("客户编号")},
                  {QStringLiteral("--knowledge"), QStringLiteral("编号")},
                  {QStringLiteral("--policy"), QStringLiteral("编号")},
                  {QStringLiteral("--deleted"), {}},
                  {QStringLiteral("--restore"), QStringLiteral("编号")},
                  {QStringLiteral("--kind"), QStringLiteral("种类")},
                  {QStringLiteral("--prune-before"), QStringLiteral("日期")}},
                 QStringLiteral("history --listing 中介编号 | --deal 成交编号 | --customer 客户编号 | --knowledge 编号 | --policy 编号\n"
                                "history --deleted [--kind 种类] | --restore 编号 [--kind 种类]\n"
                                "history --prune-before 日期"),
                 QStringLiteral("逐行列出一条房源、成交、客户或文章（购房常识、政策法规）的修改记录，每个改动的字段一行\n"
                                "（时间、操作员、工作站、操作、字段、修改前、修改后）；列出被删除（成交：作废）的记录，\n"
                                "把一条原样恢复（编号不变；成交连同合同和统计）；种类为 %1，默认 listing（房源）；\n"
                                "或删去某日（写成 2004-03-07 或 2004/3/7）以前的修改记录").arg(kKinds)});
    list.append({QStringLiteral("deal"), {QStringLiteral("cancel")}, {}, 0, {{QStringLiteral("--deal"), QStringLiteral("成交编号")}},
                 QStringLiteral("deal cancel --deal 成交编号"),
                 QStringLiteral("作废一笔记错的成交：成交记录、它的合同和它在统计中的份额在一个事务中一起退回，\n"
                                "修改记录留着它，可用 history --restore 成交编号 --kind deal 找回")});
    list.append({QStringLiteral("password"), {}, {QStringLiteral("admin|user")}, 1, {},
                 QStringLiteral("password admin|user"),
                 QStringLiteral("给系统管理员（admin）或普通用户（user）设新密码（忘了密码时）：取自\n"
                                "AGENCYDB_ADMIN_PASSWORD 或 AGENCYDB_USER_PASSWORD，否则在终端询问两次；修改记录只记下改过密码")});
    list.append({QStringLiteral("help"), {}, {QStringLiteral("命令")}, 0, {},
                 QStringLiteral("help [命令]"),
                 QStringLiteral("显示这份用法，或一个命令的用法（也可写成 --help、-h，或“命令 --help”）")});
    return list;
}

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

const QList<CommandSpec> &commands()
{
    static const QList<CommandSpec> list = makeCommands();
    return list;
}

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
    text += QStringLiteral("  agencydb --version\n      显示程序的版本\n");
    return text;
}

QString versionText()
{
    return QStringLiteral("agencydb（中介管理系统）%1，数据表第 %2 版\n").arg(QStringLiteral(AGENCY_VERSION)).arg(data::version::latest());
}

Parsed parse(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return failed(nullptr, QString());
    const QString &first = arguments[1];
    if (isHelp(first) || first == QLatin1String("help")) {
        Parsed p;
        p.kind = Parsed::Help;
        if (arguments.size() > 2 && !isHelp(arguments[2])) { // help backup, --help backup
            p.command = findCommand(arguments[2]);
            if (!p.command)
                return failed(nullptr, QStringLiteral("没有这个命令：%1").arg(arguments[2]));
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
    for (const QString &word : command->words) {
        if (i >= rest.size() || rest[i] != word)
            return failed(command, QStringLiteral("“%1”后面应为“%2”").arg(command->name, word));
        ++i;
    }
    QStringList plain;
    QList<QString> values(command->options.size());
    QList<bool> given(command->options.size(), false);
    bool optionsEnded = false;
    for (; i < rest.size(); ++i) {
        const QString &a = rest[i];
        if (optionsEnded || !isOption(a)) {
            plain << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        int k = 0;
        while (k < command->options.size() && command->options[k].name != a)
            ++k;
        if (k == command->options.size())
            return failed(command, QStringLiteral("未知的选项：%1").arg(a));
        if (given[k])
            return failed(command, QStringLiteral("选项 %1 只能给出一次").arg(a));
        given[k] = true;
        const OptionSpec &option = command->options[k];
        if (option.value.isEmpty())
            continue;
        if (i + 1 >= rest.size() || isOption(rest[i + 1]))
            return failed(command, QStringLiteral("选项 %1 缺少值（%2）").arg(a, option.value));
        values[k] = rest[++i];
    }
    if (plain.size() < command->required)
        return failed(command, QStringLiteral("缺少参数：%1").arg(command->arguments[plain.size()]));
    if (plain.size() > command->arguments.size() && !command->moreArguments)
        return failed(command, QStringLiteral("多余的参数：%1").arg(plain[command->arguments.size()]));

    Parsed p;
    p.kind = Parsed::Run;
    p.command = command;
    p.arguments << arguments[0] << command->name << command->words << plain;
    for (int k = 0; k < command->options.size(); ++k) {
        if (!given[k])
            continue;
        p.arguments << command->options[k].name;
        if (!command->options[k].value.isEmpty())
            p.arguments << values[k];
    }
    return p;
}

} // namespace agencydb
