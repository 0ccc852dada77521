#pragma once

#include "main/windows/CallDetailsServices.h"

#include <QPointer>

namespace kestrin {

class MainForm;

// The details window's services in the program: the engine's dial dialog, a plain input
// dialog, and the mail client's store.
class ProgramCallDetailsServices : public CallDetailsServices {
public:
    explicit ProgramCallDetailsServices(MainForm& form);

    void StartCall(const QString& number) override;
    QString InputBox(QWidget* parent, const QString& prompt, const QString& title, const QString& text) override;
    std::shared_ptr<outlook::ContactItem> outlookContact(const QString& entryId) override;
    QString outlookContactPicture(const QString& entryId) override;
    void displayOutlookContact(const std::shared_ptr<outlook::ContactItem>& item) override;

private:
    // A details window may outlive its engine: calling back then dials nowhere.
    QPointer<MainForm> m_form;
};

} // namespace kestrin
