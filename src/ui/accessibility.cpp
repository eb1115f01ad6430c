#include "ui/accessibility.h"

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace ui {

QString accessibleText(const QString &caption)
{
    QString t = caption;
    // An access key written after the caption, "修改(&M)", is no part of the name.
    static const QRegularExpression accessKey(QStringLiteral("\\(&[^&)]\\)"));
    t.remove(accessKey);
    t.remove(QLatin1Char('&'));
    t.remove(QLatin1Char(' '));
    t.remove(QChar(0x3000));
    while (t.endsWith(QChar(0xFF1A)) || t.endsWith(QLatin1Char(':')))
        t.chop(1);
    return t;
}

void labelFor(QLabel *label, QWidget *control)
{
    label->setBuddy(control);
    control->setAccessibleName(accessibleText(label->text()));
}

} // namespace ui
