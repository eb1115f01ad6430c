#pragma once
// What the export and import dialogs share: the radio group of the data natures, the "确  定"
// button, the file dialog (replaceable, so tests name the file), and running the work once at a
// time with the button disabled meanwhile.

#include "listings/naturechoice.h"

#include <QDialog>
#include <functional>

class QPushButton;
class QVBoxLayout;

namespace data {
class TDataModule2;
}

namespace listings {

class ExchangeDialog : public QDialog {
    Q_OBJECT
public:
    NatureChoiceGroup *RadioGroup1;
    QPushButton *Button1;

    // Asks for the file; empty when the operator cancels. A file dialog by default.
    std::function<QString()> chooseFile;

protected:
    enum class FileDialog { Open, Save };
    ExchangeDialog(data::TDataModule2 *module, const QString &objectName, const QString &title,
                   const QString &groupCaption, FileDialog fileDialog, QWidget *parent);

    // Asks for the file and, unless cancelled, runs `work` with it; store and file errors end it
    // with the standard error box. A second press while the work runs does nothing.
    void runWithFile(const std::function<void(const QString &fileName)> &work);

    QVBoxLayout *m_layout;
    data::TDataModule2 *m_module;

private:
    bool m_busy = false;
};

} // namespace listings
