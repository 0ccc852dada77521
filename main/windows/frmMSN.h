#pragma once

#include "main/engine/ColMSNs.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QLineEdit;

namespace Ui {
class frmMSN;
}

namespace kestrin {

// "Edit MSN": edits one entry of the MSN list in a modal dialog.
class frmMSN : public QDialog {
    Q_OBJECT
public:
    explicit frmMSN(QWidget* owner);
    ~frmMSN() override;

    // Shows the entry modally; true, and entry holds the edited texts, when the user confirmed.
    // The clients box shows only with showClients. otherNames: the names of the list's other
    // entries, which the edited name may not take.
    bool EditMSN(CMSN& entry, bool showClients, const QStringList& otherNames = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void btnOk_Click();
    // A box's own rules when it is left; false when it must keep the focus.
    bool validateBox(QLineEdit* box);
    bool nameAccepted();

    std::unique_ptr<Ui::frmMSN> m_ui;
    CMSN* m_entry = nullptr;
    QStringList m_otherNames;
    bool m_validating = false;
};

} // namespace kestrin
