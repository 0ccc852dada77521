#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace kestrin {

namespace outlook {
class ContactItem;
} // namespace outlook

// What the call details window reaches beyond itself: the dial dialog, a question for a text,
// and the Outlook items of its parties. Its opener hands it one.
class CallDetailsServices {
public:
    virtual ~CallDetailsServices() = default;

    // The dial dialog, opened with a number.
    virtual void StartCall(const QString& number) = 0;
    // Asks for a text with a default; "" when cancelled.
    virtual QString InputBox(QWidget* parent, const QString& prompt, const QString& title, const QString& text) = 0;
    // The Outlook contact item of an entry id; null when there is none.
    virtual std::shared_ptr<outlook::ContactItem> outlookContact(const QString& entryId) = 0;
    // The picture file of the Outlook contact of an entry id; "" when it has none.
    virtual QString outlookContactPicture(const QString& entryId) = 0;
    // Opens an Outlook contact item for the user.
    virtual void displayOutlookContact(const std::shared_ptr<outlook::ContactItem>& item) = 0;
};

} // namespace kestrin
