#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kestrin::outlook {

// Error numbers the stand-in throws (as kestrin::Error).
inline constexpr qint32 ErrorNotFound = -2147221233;     // no folder or item with that EntryID
inline constexpr qint32 ErrorUnreachable = -2147221164;  // the store cannot be reached
inline constexpr qint32 ErrorUnreadable = -2147467259;   // an item that cannot be read or written

// Message classes.
inline const QString ContactClass = QStringLiteral("IPM.Contact");
inline const QString DistListClass = QStringLiteral("IPM.DistList");
inline const QString JournalClass = QStringLiteral("IPM.Activity");

// The ten phone fields of a contact, in the order every search and the number buffer use.
enum class PhoneField {
    Primary,      // PrimaryTelephoneNumber
    Business,     // BusinessTelephoneNumber
    Business2,    // Business2TelephoneNumber
    BusinessFax,  // BusinessFaxNumber
    Car,          // CarTelephoneNumber
    CompanyMain,  // CompanyMainTelephoneNumber
    Home2,        // Home2TelephoneNumber
    Home,         // HomeTelephoneNumber
    HomeFax,      // HomeFaxNumber
    Mobile,       // MobileTelephoneNumber
};
inline constexpr int PhoneFieldCount = 10;
inline constexpr std::array<PhoneField, PhoneFieldCount> AllPhoneFields{
    PhoneField::Primary, PhoneField::Business, PhoneField::Business2, PhoneField::BusinessFax,
    PhoneField::Car,     PhoneField::CompanyMain, PhoneField::Home2,  PhoneField::Home,
    PhoneField::HomeFax, PhoneField::Mobile};
// The property name, e.g. "PrimaryTelephoneNumber".
QString phoneFieldName(PhoneField field);

class Item;

// What stores and shows the items of one backend.
class ItemStore {
public:
    virtual ~ItemStore() = default;
    // Writes the item; throws Error when it cannot.
    virtual void save(Item& item) = 0;
    virtual void display(const std::shared_ptr<Item>& item) = 0;
};

// One item of a folder. Every read of an unreadable item throws Error (ErrorUnreadable).
class Item : public std::enable_shared_from_this<Item> {
public:
    Item(const QString& messageClass, const QString& entryId, std::shared_ptr<ItemStore> store);
    virtual ~Item();

    QString MessageClass() const;
    QString EntryID() const;
    // Free text (a contact's notes; a journal entry's body).
    QString Body() const;
    void setBody(const QString& text);

    // Throws Error when the store refuses or has none.
    void Save();
    // Shows the item through its store: the file backend hands it to the program's display
    // handler (nothing without one); the fake records it.
    void Display();

    // Every later read throws with reason (a damaged or oversized file, a fixture).
    void markUnreadable(const QString& reason);
    bool isUnreadable() const { return !m_unreadable.isEmpty(); }

    // What a backend read the item from, so that a save finds that very text again (a card
    // with its UID, as it stood in its file); empty for a new item.
    const QByteArray& sourceText() const { return m_sourceText; }
    // The item now stands at entryId as text: read from there, or saved there.
    void setSource(const QString& entryId, const QByteArray& text);

protected:
    void checkReadable() const;

private:
    QString m_messageClass;
    QString m_entryId;
    QString m_body;
    QString m_unreadable;
    QByteArray m_sourceText;
    std::shared_ptr<ItemStore> m_store;
};

// True when the item's message class begins with "IPM.Contact". Throws when unreadable.
bool isContactItem(const Item& item);

// A file attached to an item: its content, and the path of a linked file (empty when none).
class Attachment {
public:
    Attachment(const QString& fileName, const QByteArray& content, const QString& pathName = {});

    QString FileName() const { return m_fileName; }
    QString PathName() const { return m_pathName; }
    const QByteArray& content() const { return m_content; }
    // Writes the content to path; throws Error when it cannot.
    void SaveAsFile(const QString& path) const;

private:
    QString m_fileName;
    QByteArray m_content;
    QString m_pathName;
};

class Attachments {
public:
    // The attachment of that file name (case-insensitive), or null when there is none.
    std::shared_ptr<Attachment> Item(const QString& name) const;
    // The attachment at index, counted from 1, or null when there is none.
    std::shared_ptr<Attachment> Item(int index) const;
    int Count() const { return int(m_list.size()); }
    void add(std::shared_ptr<Attachment> attachment);
    void clear() { m_list.clear(); }

private:
    std::vector<std::shared_ptr<Attachment>> m_list;
};

// The name Outlook gives a contact's picture attachment.
inline const QString ContactPictureName = QStringLiteral("ContactPicture.jpg");

class ContactItem : public Item {
public:
    ContactItem(const QString& entryId, std::shared_ptr<ItemStore> store,
                const QString& messageClass = ContactClass);

    QString FirstName() const;
    QString LastName() const;
    QString CompanyName() const;
    QString phone(PhoneField field) const;
    QString HomeTelephoneNumber() const { return phone(PhoneField::Home); }
    bool HasPicture() const;
    const Attachments& attachments() const;

    void setFirstName(const QString& text);
    void setLastName(const QString& text);
    void setCompanyName(const QString& text);
    void setPhone(PhoneField field, const QString& text);
    void setHomeTelephoneNumber(const QString& text) { setPhone(PhoneField::Home, text); }
    void setHasPicture(bool hasPicture);
    Attachments& attachments();
    // What gives the item its picture (the attachment and HasPicture) when it is first asked
    // for, so that an item read only for its names and numbers reads no photo.
    void setPictureSource(std::function<void(ContactItem&)> source);

private:
    void takePicture() const;

    QString m_firstName;
    QString m_lastName;
    QString m_companyName;
    std::array<QString, PhoneFieldCount> m_phones;
    mutable bool m_hasPicture = false;
    mutable Attachments m_attachments;
    mutable std::function<void(ContactItem&)> m_pictureSource;
};

// The EntryIDs an item is linked to; adding one twice keeps one.
class Links {
public:
    // Throws Error when the item cannot be read or has no EntryID.
    void Add(const Item& item);
    void addEntryId(const QString& entryId);
    const QStringList& entryIds() const { return m_entryIds; }

private:
    QStringList m_entryIds;
    QSet<QString> m_known; // the same, for the look-up of each new one
};

class JournalItem : public Item {
public:
    JournalItem(const QString& entryId, std::shared_ptr<ItemStore> store);

    QString Subject() const;
    // Invalid when unset.
    QDateTime Start() const;
    QDateTime End() const;
    const Links& links() const;

    void setSubject(const QString& text);
    void setStart(const QDateTime& when);
    void setEnd(const QDateTime& when);
    Links& links();

private:
    QString m_subject;
    QDateTime m_start;
    QDateTime m_end;
    Links m_links;
};

// What every backend's item list answers alike: the item at index (counted from 0), throwing
// Error (ErrorNotFound) when there is none; and the readable contacts among items one of whose
// ten phone fields is exactly digits, in their order.
std::shared_ptr<Item> itemAt(const std::vector<std::shared_ptr<Item>>& items, int index);
std::vector<std::shared_ptr<Item>> contactsWithPhone(const std::vector<std::shared_ptr<Item>>& items,
                                                     const QString& digits);

} // namespace kestrin::outlook
