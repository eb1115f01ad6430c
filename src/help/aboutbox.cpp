/*
 * Builds the about dialog and gathers the version facts it shows. The constructor reads each fact
 * once, through the free functions above it or the database alias, and puts it in a label, so an
 * open dialog does not follow later changes. The facts come as ready text, and schemaVersion()
 * turns a missing connection or a failed read into a placeholder, so neither keeps the dialog from
 * opening.
 */
#include "help/aboutbox.h"

#include "common/dataerror.h"
#include "data/database.h"
#include "data/version.h"
#include "ui/accessibility.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace help {

QString programVersion()
{
    return QStringLiteral(AGENCY_VERSION);
}

// Borrows a connection the program already has open and does not open one itself. The result is
// the recorded number as text, or one of two notes that tell "not connected" from "cannot be
// read".
QString schemaVersion()
{
    const data::db::Connection db = data::db::anyOpenConnection();
    if (!db.isOpen())
        return QStringLiteral("（未连接）");
    try {
        // Only DataError becomes the note below; any other exception passes on to the caller.
        return QString::number(data::version::recorded(db));
    } catch (const common::DataError &) {
        return QStringLiteral("（无法读取）");
    }
}

QString engineDescription()
{
    return data::db::engineDescription();
}

Taboutform::Taboutform(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutform"));
    setWindowTitle(QStringLiteral("关于中介管理系统"));

    auto *title = new QLabel(QStringLiteral("中介管理系统"), this);
    title->setObjectName(QStringLiteral("aboutTitle"));
    QFont big = title->font();
    // Scales the label's own font, so the title follows the application's font size: 10 points
    // become 16.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);

    programLabel = new QLabel(QStringLiteral("版本 %1").arg(programVersion()), this);
    programLabel->setObjectName(QStringLiteral("programLabel"));

    databaseLabel = new QLabel(data::Alias::fromEnvironment().describe(), this);
    databaseLabel->setObjectName(QStringLiteral("databaseLabel"));
    // Lets the operator select and copy the description; wrapping keeps a long one from widening
    // the dialog.
    databaseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    databaseLabel->setWordWrap(true);
    engineLabel = new QLabel(engineDescription(), this);
    engineLabel->setObjectName(QStringLiteral("engineLabel"));
    schemaLabel = new QLabel(schemaVersion(), this);
    schemaLabel->setObjectName(QStringLiteral("schemaLabel"));

    auto *facts = new QFormLayout;
    facts->addRow(QStringLiteral("数据库（AGENCYDB）："), databaseLabel);
    facts->addRow(QStringLiteral("数据库引擎："), engineLabel);
    facts->addRow(QStringLiteral("数据表版本："), schemaLabel);

    librariesLabel = new QLabel(this);
    librariesLabel->setObjectName(QStringLiteral("librariesLabel"));
    librariesLabel->setTextFormat(Qt::RichText);
    // A single arg() call fills both %1 places with the same text. qVersion() names the Qt library
    // loaded at run time, which can differ from the one the program was built with.
    librariesLabel->setText(QStringLiteral(
        "<p>本程序使用了下列软件：</p><table cellspacing=\"2\">"
        "<tr><td>Qt %1</td><td>GNU 宽通用公共许可证第 3 版（LGPLv3）</td></tr>"
        "<tr><td>Qt Charts %1</td><td>GNU 通用公共许可证第 3 版（GPLv3）</td></tr>"
        "<tr><td>SQLite</td><td>公有领域（public domain）</td></tr>"
        "<tr><td>libsodium</td><td>ISC 许可证</td></tr>"
        "<tr><td>PostgreSQL 客户端库 libpq</td><td>PostgreSQL 许可证</td></tr>"
        "<tr><td>Noto Sans/Serif CJK 字体</td><td>SIL 开源字体许可证 1.1（OFL 1.1）</td></tr>"
        "<tr><td>花园明朝（HanaMin）字体</td><td>SIL 开源字体许可证 1.1（OFL 1.1）</td></tr>"
        "<tr><td>BabelStone Han 字体</td><td>文鼎公众授权书（Arphic Public License）</td></tr>"
        "</table>").arg(QString::fromLatin1(qVersion())));

    auto *buttons = new QDialogButtonBox(this);
    // AcceptRole makes a click emit the box's accepted signal, which the connection below turns
    // into closing the dialog.
    okButton = buttons->addButton(QStringLiteral("确  定(&O)"), QDialogButtonBox::AcceptRole);
    okButton->setObjectName(QStringLiteral("okButton"));
    // The caption holds a mnemonic marker and padding spaces, so the accessible name is derived
    // from it and not set to the raw text.
    okButton->setAccessibleName(ui::accessibleText(okButton->text()));
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(programLabel);
    layout->addSpacing(8);
    layout->addLayout(facts);
    layout->addSpacing(8);
    layout->addWidget(librariesLabel);
    layout->addWidget(buttons);
    setMinimumWidth(460);
}

} // namespace help
