/*
 * Reads and writes a file-backed contact and journal store through its namespace. vCard files
 * under Contacts and calendar files under Journal become contact and journal items, which folders
 * list, entry IDs find and Save writes back. Each test builds a fresh Store, writes raw bytes with
 * writeFile and opens a namespace with open(). It then checks what the items report, or what bytes
 * a Save leaves on disk, usually through a second open() that reads the files again. An entry ID
 * is a path relative to the store root, with "#n" for the n-th card of a file or "#{uid}" for a
 * card named by its UID. Errors are checked by number through errorNumberOf, or by catching Error
 * and reading its info.
 */
#include "platform/outlook/FileItemIds.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/vcard/VCard.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "common/testsupport/ErrorNumber.h"
#include "common/testsupport/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTest>
#include <QTimeZone>

#include <functional>

#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::outlook;
using kestrin::testing::errorNumberOf;

using Phones = QMap<int, QString>;
// Registers Phones so it can be a QTest data column; its keys are PhoneField values cast to int,
// so rows can build it with brace lists.
Q_DECLARE_METATYPE(Phones)

namespace {

// Wraps property lines in BEGIN, VERSION and END with CRLF line ends. The lines must not end in
// CRLF themselves, since one is added: card("FN:P") gives
// "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:P\r\nEND:VCARD\r\n". Appending several results builds a
// multi-card file.
QByteArray card(const QByteArray& lines, const QByteArray& version = "3.0")
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "\r\nEND:VCARD\r\n";
}

// Encodes a real 2x2 image, so an inline photo built from it decodes and HasPicture is true,
// unlike the row whose photo bytes are no image.
QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Creates missing parent folders first, so nested paths such as Contacts/Family/... can be
// written. WriteOnly on a QFile truncates, so a rewrite with shorter content leaves no old tail.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// A file that cannot be opened yields empty bytes, so a missing file compares equal to an empty
// QByteArray.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A journal file's calendar of one entry.
QByteArray calendar(const QByteArray& uid, const QByteArray& summary)
{
    // Equal uid and summary give byte-identical text, which saveFindsTheTextItWasReadFrom relies
    // on to locate an entry inside the file.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VJOURNAL\r\nUID:" + uid + "\r\nSUMMARY:" + summary
        + "\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";
}

// Only non-empty fields enter the map, so an emptied field drops out of a comparison. QMap keeps
// keys sorted, so values() come in PhoneField order.
Phones phonesOf(const ContactItem& contact)
{
    Phones phones;
    for (PhoneField field : AllPhoneFields)
        if (!contact.phone(field).isEmpty())
            phones[int(field)] = contact.phone(field);
    return phones;
}

// Everything a contact item models, one line each.
QStringList fieldsOf(const ContactItem& contact)
{
    // Unlike phonesOf, empty fields stay in as "name: ". A field that turns from empty to set, or
    // back, still changes the list.
    QStringList fields{"first: " + contact.FirstName(), "last: " + contact.LastName(), "company: " + contact.CompanyName(),
                       "notes: " + contact.Body()};
    for (PhoneField field : AllPhoneFields)
        fields << phoneFieldName(field) + ": " + contact.phone(field);
    return fields;
}

// A store in a private folder with the Contacts folder in it.
class Store {
public:
    // The folder for journals is not made here; the journal tests expect the store to create it on
    // save.
    Store()
        : root(env.path("outlook"))
    {
        QDir().mkpath(root + "/Contacts");
    }

    // Each call opens a new store over the same root, so a second call reads the files afresh
    // rather than state held by an earlier namespace.
    std::shared_ptr<Namespace> open() { return openFileStore(root, maxFileSize)->GetNamespace("MAPI"); }
    // Joins without any check, so it serves both for entry IDs and for plain paths such as
    // Contacts/.a.vcf.
    QString file(const QString& relative) const { return root + u'/' + relative; }

    // Declared before root on purpose: members are built in declaration order, and root's
    // initializer calls env.path.
    testing::TestEnvironment env;
    QString root;
    // Small, so that files past it stay small.
    qint64 maxFileSize = 64 * 1024;
};

} // namespace

// Every slot builds its own Store, so no file or namespace carries over between tests; each _data
// slot feeds rows to the slot of the same name.
class tst_OutlookFiles : public QObject {
    Q_OBJECT
private slots:
    void readsContactFields_data();
    void readsContactFields();
    void walksOnlyItemsAndSkipsNothingReadable();
    void refusesEntryIdsOutsideTheRoot_data();
    void refusesEntryIdsOutsideTheRoot();
    void saveKeepsWhatIsNotModelled();
    void everyCardOfAFileIsAnItem();
    void saveOfOneCardKeepsTheOthers();
    void saveFindsTheTextItWasReadFrom_data();
    void saveFindsTheTextItWasReadFrom();
    void saveKeepsOtherCardsByteForByte_data();
    void saveKeepsOtherCardsByteForByte();
    void cardIdsComeFromTheirUids_data();
    void cardIdsComeFromTheirUids();
    void savedContactReadsBackAsSaved_data();
    void savedContactReadsBackAsSaved();
    void saveRefusesAPipeInTheFilePlace();
    void saveNeverMakesAFileTooLargeToRead_data();
    void saveNeverMakesAFileTooLargeToRead();
    void namesEachCardItCannotRead();
    void newContactIsFoundAfterReload();
    void journalEntryStaysOneEntry();
    void reachableOnlyWhenTheRootExists();
};

// Each row is the raw content of one single-card file and what the contact built from it must
// report.
void tst_OutlookFiles::readsContactFields_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("company");
    QTest::addColumn<Phones>("phones");
    QTest::addColumn<int>("attachments");
    QTest::addColumn<bool>("hasPicture");

    using enum PhoneField;
    // Eleven numbers for ten fields. Work numbers fill Business ("6") and then Business2 ("7"),
    // and home numbers fill Home ("8") and then Home2 ("9"). The pager goes to CompanyMain and
    // pref,voice to Primary. The last work number finds both business fields taken and is dropped.
    QTest::newRow("3.0 types fill the ten fields")
        << card("N:Schmidt;Anna;;;\r\nORG:Acme;Sales\r\n"
                "TEL;TYPE=work:6\r\nTEL;TYPE=pref,voice:1\r\nTEL;TYPE=work,fax:2\r\nTEL;TYPE=home,fax:3\r\n"
                "TEL;TYPE=cell:4\r\nTEL;TYPE=car:5\r\nTEL;TYPE=work:7\r\nTEL;TYPE=home:8\r\nTEL;TYPE=home:9\r\n"
                "TEL;TYPE=pager:10\r\nTEL;TYPE=work:dropped, no free field")
        << "Anna" << "Schmidt" << "Acme"
        << Phones{{int(Primary), "1"}, {int(Business), "6"}, {int(Business2), "7"}, {int(BusinessFax), "2"},
                  {int(Car), "5"}, {int(CompanyMain), "10"}, {int(Home2), "9"}, {int(Home), "8"},
                  {int(HomeFax), "3"}, {int(Mobile), "4"}}
        << 0 << false;
    // Bare 2.1 type parameters, with CHARSET and quoted-printable decoded per property.
    // TEL;PREF;WORK takes Primary. TEL;PREF;HOME then finds Primary and Home taken and lands in
    // Home2.
    QTest::newRow("2.1 bare types, quoted-printable umlauts")
        << card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\n"
                "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=A4ckerei\r\n"
                "TEL;HOME;VOICE:030 1\r\nTEL;WORK;FAX:2\r\nTEL;CELL:3\r\nTEL;PREF;WORK:4\r\nTEL;PREF;HOME:5", "2.1")
        << "Jörg" << "Müller" << "Bäckerei"
        << Phones{{int(Home), "030 1"}, {int(BusinessFax), "2"}, {int(Mobile), "3"}, {int(Primary), "4"},
                  {int(Home2), "5"}}
        << 0 << false;
    // The quoted TYPE list is split and the tel: prefix is stripped. PREF=1 puts the cell number
    // in Primary, so Mobile stays empty.
    QTest::newRow("4.0 quoted types and tel addresses")
        << card("FN:Eva Berg\r\nN:Berg;Eva;;;\r\nTEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+49-170-1\r\n"
                "TEL;VALUE=uri;TYPE=\"home\":tel:+49 30 123456", "4.0")
        << "Eva" << "Berg" << ""
        << Phones{{int(Primary), "+49-170-1"}, {int(Home), "+49 30 123456"}} << 0 << false;
    // A CRLF followed by one blank is removed when lines unfold: "Hans\r\n  Peter" becomes "Hans
    // Peter" and "030\r\n 123" becomes "030123". Escaped separators read as literal characters,
    // and only ORG's first component is the company.
    QTest::newRow("folded lines, escaped separators")
        << card("N:Mei\\;er;Hans\r\n  Peter;;;\r\nORG:Acme\\, Inc.;Sales\r\nTEL;TYPE=HOME:030\r\n 123") << "Hans Peter"
        << "Mei;er" << "Acme, Inc." << Phones{{int(Home), "030123"}} << 0 << false;
    // With FN alone, the whole formatted name becomes the last name. A TEL without a type lands in
    // Home.
    QTest::newRow("formatted name only") << card("FN:Firma Schulz\r\nTEL:1") << "" << "Firma Schulz" << ""
                                         << Phones{{int(Home), "1"}} << 0 << false;
    // With N empty and no FN, the company also becomes the last name, so the contact still has a
    // name.
    QTest::newRow("empty N and no FN: the company as last name")
        << card("N:;;;;\r\nORG:ACME Pizza;Sales", "2.1") << "" << "ACME Pizza" << "ACME Pizza" << Phones{} << 0 << false;
    QTest::newRow("inline photo") << card("FN:P\r\nPHOTO;ENCODING=b;TYPE=PNG:" + pngBytes().toBase64()) << ""
                                  << "P" << "" << Phones{} << 1 << true;
    // The same card as UTF-16LE text behind the two bytes shown; the reader must find its encoding
    // and still decode the photo.
    QTest::newRow("inline photo, UTF-16 file")
        << QByteArray("\xFF\xFE")
               + QStringEncoder(QStringConverter::Utf16LE)
                     .encode(QString::fromLatin1(card("FN:P\r\nPHOTO;ENCODING=b;TYPE=PNG:" + pngBytes().toBase64())))
        << "" << "P" << "" << Phones{} << 1 << true;
    // Base64 that decodes to bytes that are no image still gives one picture attachment, but
    // HasPicture is false.
    QTest::newRow("photo bytes that are no image") << card("FN:P\r\nPHOTO;ENCODING=b:aGVsbG8=") << "" << "P" << ""
                                                   << Phones{} << 1 << false;
    // Neither the network URI nor the file URI is fetched: no attachment results.
    QTest::newRow("photo addresses are not followed")
        << card("FN:P\r\nPHOTO;VALUE=uri:http://127.0.0.1:9/p.png\r\nPHOTO;VALUE=uri:file:///etc/passwd") << ""
        << "P" << "" << Phones{} << 0 << false;
}

// A single-card file's entry ID is its path under the root with no "#" suffix.
void tst_OutlookFiles::readsContactFields()
{
    QFETCH(QByteArray, data);
    Store store;
    writeFile(store.file("Contacts/a.vcf"), data);
    const auto contact = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID("Contacts/a.vcf"));
    QVERIFY(contact);
    QCOMPARE(contact->MessageClass(), ContactClass);
    QTEST(contact->FirstName(), "firstName");
    QTEST(contact->LastName(), "lastName");
    QTEST(contact->CompanyName(), "company");
    QTEST(phonesOf(*contact), "phones");
    QTEST(contact->attachments().Count(), "attachments");
    QTEST(contact->HasPicture(), "hasPicture");
    // The picture attachment is found by ContactPictureName and by index 1, since indexes start at
    // one. It has an empty PathName.
    if (contact->attachments().Count() == 1) {
        QVERIFY(contact->attachments().Item(ContactPictureName));
        QVERIFY(contact->attachments().Item(1)->PathName().isEmpty());
    }
}

// Only .vcf files directly in the folder are items, including files that cannot be read.
// Subfolders are listed apart, and hidden names are skipped entirely.
void tst_OutlookFiles::walksOnlyItemsAndSkipsNothingReadable()
{
    Store store;
    writeFile(store.file("Contacts/1-good.vcf"), card("N:Good;Anna;;;\r\nTEL;TYPE=home:+49 30 123456"));
    // The explicit length keeps the embedded NUL bytes, which a plain C string would cut off.
    writeFile(store.file("Contacts/2-junk.vcf"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
    writeFile(store.file("Contacts/3-broken.vcf"), card("N:Broken;;;;\r\nthis line has no colon"));
    // The upper-case extension still counts. KIND:group makes the card a distribution list rather
    // than a contact.
    writeFile(store.file("Contacts/4-group.VCF"), card("FN:Team\r\nKIND:group", "4.0"));
    // A NOTE of maxFileSize bytes alone (65536 here) puts the file over the bound, so it lists as
    // an unreadable item.
    writeFile(store.file("Contacts/5-huge.vcf"), card("NOTE:" + QByteArray(store.maxFileSize, 'x')));
    writeFile(store.file("Contacts/notes.txt"), "N:Not;an;item");
    writeFile(store.file("Contacts/Family/6-mother.vcf"), card("N:Mother;;;;"));
    writeFile(store.file("Contacts/.hidden/7.vcf"), card("N:Hidden;;;;"));

    const auto contacts = store.open()->GetDefaultFolder(FolderContacts);
    QCOMPARE(contacts->EntryID(), QStringLiteral("Contacts"));
    const auto items = contacts->items();
    // Five items: good, junk, broken, group and huge. notes.txt, the Family file and the hidden
    // folder do not count.
    QCOMPARE(items->Count(), 5);
    QStringList readable;
    int unreadable = 0;
    // Reading an unreadable item throws ErrorUnreadable, so the loop splits the five into two
    // readable and three unreadable.
    for (int i = 0; i < items->Count(); ++i) {
        try {
            readable << items->at(i)->MessageClass() + u':' + items->at(i)->EntryID();
        } catch (const Error& e) {
            QCOMPARE(e.info().number, ErrorUnreadable);
            ++unreadable;
        }
    }
    QCOMPARE(readable, (QStringList{"IPM.Contact:Contacts/1-good.vcf", "IPM.DistList:Contacts/4-group.VCF"}));
    QCOMPARE(unreadable, 3);

    // The match is on the exact stored text, so the digits-only form finds nothing. Restricting
    // over a list with unreadable items does not throw.
    const auto found = items->restrictPhoneEquals("+49 30 123456");
    QCOMPARE(found->Count(), 1);
    QCOMPARE(found->at(0)->EntryID(), QStringLiteral("Contacts/1-good.vcf"));
    QCOMPARE(items->restrictPhoneEquals("4930123456")->Count(), 0);

    const auto subfolders = contacts->Folders();
    // Family is the only subfolder: .hidden is neither walked nor listed.
    QCOMPARE(subfolders.size(), std::size_t(1));
    QCOMPARE(subfolders.front()->EntryID(), QStringLiteral("Contacts/Family"));
    QCOMPARE(subfolders.front()->Name(), QStringLiteral("Family"));

    // A changed file (another size) is read again.
    writeFile(store.file("Contacts/1-good.vcf"), card("N:Changed;Anna;;;"));
    // items() is fetched again, so the rewritten, shorter file is read anew.
    const auto again = std::dynamic_pointer_cast<ContactItem>(contacts->items()->at(0));
    QCOMPARE(again->LastName(), QStringLiteral("Changed"));
}

// Every row names something that must not resolve. "%ROOT%" becomes the absolute store root, and a
// ".." that would stay inside the root is refused too. An entry ID must be in its one plain
// relative form.
void tst_OutlookFiles::refusesEntryIdsOutsideTheRoot_data()
{
    QTest::addColumn<QString>("entryId");
    QTest::newRow("parent") << "../outside.vcf";
    QTest::newRow("parent inside") << "Contacts/../../outside.vcf";
    QTest::newRow("parent that stays inside") << "Contacts/../Contacts/a.vcf";
    QTest::newRow("dot") << "Contacts/./a.vcf";
    QTest::newRow("empty component") << "Contacts//a.vcf";
    QTest::newRow("absolute") << "/etc/passwd";
    QTest::newRow("absolute into the store") << "%ROOT%/Contacts/a.vcf";
    QTest::newRow("hidden") << "Contacts/.a.vcf";
    QTest::newRow("link leaving the root") << "Contacts/link.vcf";
    QTest::newRow("folder linked outside") << "Contacts/away/b.vcf";
    QTest::newRow("not an item file") << "Contacts/a.txt";
    QTest::newRow("folder") << "Contacts";
    QTest::newRow("empty") << "";
    QTest::newRow("parent before a UID") << "../outside.vcf#{x}";
    QTest::newRow("a UID the file does not hold") << "Contacts/a.vcf#{..%2F..%2Foutside.vcf}";
    QTest::newRow("an empty UID") << "Contacts/a.vcf#{}";
}

// Links are made that point outside the root and back at the root itself. No ID may reach through
// them, and none of them may be listed.
void tst_OutlookFiles::refusesEntryIdsOutsideTheRoot()
{
    QFETCH(QString, entryId);
    Store store;
    writeFile(store.env.path("outside.vcf"), card("N:Outside;;;;"));
    writeFile(store.env.path("elsewhere/b.vcf"), card("N:Elsewhere;;;;"));
    writeFile(store.file("Contacts/a.vcf"), card("N:Inside;;;;"));
    writeFile(store.file("Contacts/a.txt"), card("N:Text;;;;"));
    writeFile(store.file("Contacts/.a.vcf"), card("N:Hidden;;;;"));
    QVERIFY(QFile::link(store.env.path("outside.vcf"), store.file("Contacts/link.vcf")));
    QVERIFY(QFile::link(store.env.path("elsewhere"), store.file("Contacts/away")));
    // A link from inside Contacts to the root; following it would loop through the store.
    QVERIFY(QFile::link(store.root, store.file("Contacts/loop")));
    entryId.replace("%ROOT%", store.root);

    const auto ns = store.open();
    // Both lookups, the item by ID and the items kept in a container, must refuse every row.
    QCOMPARE(errorNumberOf([&] { ns->GetItemFromID(entryId); }), ErrorNotFound);
    QCOMPARE(errorNumberOf([&] { ns->itemsKeptIn(entryId); }), ErrorNotFound);
    QCOMPARE(ns->Folders().size(), std::size_t(1));  // the linked folders are listed nowhere
    QCOMPARE(ns->GetFolderFromID("Contacts")->Folders().size(), std::size_t(0));
    // Only a.vcf is an item: a.txt has the wrong extension, .a.vcf is hidden and link.vcf leaves
    // the root.
    QCOMPARE(ns->GetFolderFromID("Contacts")->items()->Count(), 1);
}

// A save rewrites only what the contact models and keeps every other line of the card.
void tst_OutlookFiles::saveKeepsWhatIsNotModelled()
{
    Store store;
    // A 2.1 card with a name prefix in N, a custom property with its own parameter, a labelled
    // work number, a home number, four pagers and a grouped EMAIL.
    writeFile(store.file("Contacts/a.vcf"),
              card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;Dr.;\r\n"
                   "X-CUSTOM;X-P=1:keep me\r\nTEL;WORK;X-LABEL=desk:111\r\nTEL;HOME:222\r\n"
                   "TEL;PAGER:333\r\nTEL;PAGER:444\r\nTEL;PAGER:555\r\nTEL;PAGER:666\r\nitem1.EMAIL:j@example.com",
                   "2.1"));
    const auto contact = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID("Contacts/a.vcf"));
    // Of the four pagers, 555 is the one held in CompanyMain; after the save the reread shows 333
    // in Home2, 444 in Business2 and 666 in no field.
    QCOMPARE(contact->phone(PhoneField::CompanyMain), QStringLiteral("555"));
    contact->setLastName("Meyer");
    contact->setPhone(PhoneField::Business, "999");
    contact->setPhone(PhoneField::Home, "");
    contact->setPhone(PhoneField::Mobile, "0170");
    contact->Save();

    QFile file(store.file("Contacts/a.vcf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // Unmodelled lines survive verbatim, including the parameter and the "item1." group prefix.
    QVERIFY2(saved.contains("\r\nX-CUSTOM;X-P=1:keep me\r\n"), saved.constData());
    QVERIFY2(saved.contains("\r\nitem1.EMAIL:j@example.com\r\n"), saved.constData());
    // The changed work number keeps its X-LABEL, is written in TYPE= form and gains an
    // X-KESTRIN-FIELD parameter naming its field.
    QVERIFY2(saved.contains("\r\nTEL;TYPE=WORK;X-LABEL=desk;X-KESTRIN-FIELD=BusinessTelephoneNumber:999\r\n"),
             saved.constData());
    // A pager that held no field is rewritten in 3.0 form with no field parameter.
    QVERIFY2(saved.contains("\r\nTEL;TYPE=PAGER:666\r\n"), saved.constData());  // held no field
    // N is written plainly without quoted-printable, and the prefix component "Dr." stays in
    // place.
    QVERIFY2(saved.contains("\r\nN:Meyer;Jörg;;Dr.;\r\n"), saved.constData());
    QVERIFY(saved.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    // Emptying Home removes the line with 222 instead of leaving an empty TEL.
    QVERIFY(!saved.contains("222"));

    const auto reread = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID("Contacts/a.vcf"));
    // Every number keeps its field; the number that had none fills the emptied home number.
    using enum PhoneField;
    // Fielded numbers keep their fields on reread. 666, which had none, now fills Home, the field
    // the edit emptied.
    QCOMPARE(phonesOf(*reread), (Phones{{int(Business), "999"}, {int(Business2), "444"}, {int(CompanyMain), "555"},
                                        {int(Home2), "333"}, {int(Home), "666"}, {int(Mobile), "0170"}}));
    QCOMPARE(reread->FirstName(), QStringLiteral("Jörg"));
    QCOMPARE(reread->LastName(), QStringLiteral("Meyer"));
}

// Each card of a file is its own item. The first card's ID is the bare path and later cards get
// "#2", "#3" and so on.
void tst_OutlookFiles::everyCardOfAFileIsAnItem()
{
    Store store;
    writeFile(store.file("Contacts/export.vcf"),
              card("N:Able;Ann;;;\r\nTEL;TYPE=home:1") + card("FN:Team\r\nKIND:group", "4.0")
                  + card("N:Cole;Cy;;;\r\nTEL;TYPE=cell:3"));
    writeFile(store.file("Contacts/mixed.vcf"), card("N:Dean;Di;;;") + card("N:Broken;;;;\r\nno colon"));
    const auto ns = store.open();
    const auto items = ns->GetDefaultFolder(FolderContacts)->items();
    QStringList seen;
    for (int i = 0; i < items->Count(); ++i) {
        const auto item = items->at(i);
        const auto contact = std::dynamic_pointer_cast<ContactItem>(item);
        // isUnreadable is asked first because MessageClass throws on an unreadable item; the error
        // number is then recorded for the list.
        if (item->isUnreadable())
            seen << "unreadable:" + QString::number(errorNumberOf([&] { item->MessageClass(); }));
        else
            seen << item->EntryID() + u':' + (contact ? contact->LastName() : item->MessageClass());
    }
    // The broken card is an item that cannot be read, so that an import reports it.
    QCOMPARE(seen, (QStringList{"Contacts/export.vcf:Able", "Contacts/export.vcf#2:IPM.DistList",
                                "Contacts/export.vcf#3:Cole", "Contacts/mixed.vcf:Dean",
                                "unreadable:" + QString::number(ErrorUnreadable)}));
    // restrictPhoneEquals returns the third card under its positional ID.
    QCOMPARE(items->restrictPhoneEquals("3")->at(0)->EntryID(), QStringLiteral("Contacts/export.vcf#3"));

    const auto third = std::dynamic_pointer_cast<ContactItem>(ns->GetItemFromID("Contacts/export.vcf#3"));
    QVERIFY(third);
    QCOMPARE(third->FirstName(), QStringLiteral("Cy"));
    // One EntryID per item: no "#1", no leading zero, nothing past the last card.
    for (const QString& entryId : {"Contacts/export.vcf#1", "Contacts/export.vcf#03", "Contacts/export.vcf#4",
                                   "Contacts/mixed.vcf#3", "Contacts/export.vcf#99999999999"})
        QCOMPARE(errorNumberOf([&] { ns->GetItemFromID(entryId); }), ErrorNotFound);
}

// Saving the second card rewrites only its own text: the other cards read back unchanged and the
// file still holds three cards.
void tst_OutlookFiles::saveOfOneCardKeepsTheOthers()
{
    Store store;
    const QByteArray first = card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\n"
                                  "X-CUSTOM:keep me\r\nTEL;HOME:1", "2.1");
    writeFile(store.file("Contacts/export.vcf"),
              first + card("N:Baker;Bo;;;\r\nTEL;TYPE=work:2") + card("N:Cole;Cy;;;\r\nTEL;TYPE=cell:3"));
    const auto ns = store.open();
    const auto second = std::dynamic_pointer_cast<ContactItem>(ns->GetItemFromID("Contacts/export.vcf#2"));
    second->setLastName("Brown");
    second->setPhone(PhoneField::Mobile, "0170");
    second->Save();

    // A fresh namespace, so the checks see the file on disk rather than the edited item.
    const auto items = store.open()->GetDefaultFolder(FolderContacts)->items();
    QCOMPARE(items->Count(), 3);
    QStringList names;
    for (int i = 0; i < items->Count(); ++i) {
        const auto contact = std::dynamic_pointer_cast<ContactItem>(items->at(i));
        names << contact->EntryID() + u':' + contact->FirstName() + u' ' + contact->LastName() + u':'
                + QStringList(phonesOf(*contact).values()).join(u',');
    }
    // The first card still decodes from its 2.1 quoted-printable form. The second shows both its
    // old work number and the new mobile, in map key order.
    QCOMPARE(names, (QStringList{"Contacts/export.vcf:Jörg Müller:1", "Contacts/export.vcf#2:Bo Brown:2,0170",
                                 "Contacts/export.vcf#3:Cy Cole:3"}));
    QFile file(store.file("Contacts/export.vcf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QVERIFY2(saved.contains("\r\nX-CUSTOM:keep me\r\n"), saved.constData());
    QCOMPARE(saved.count("BEGIN:VCARD"), 3);

    // A part that cannot be read stays as it is.
    const QByteArray broken = card("N:Broken;;;;\r\nno colon");
    // The file is rewritten while ns stays open; GetItemFromID on that same namespace reads the
    // new content.
    writeFile(store.file("Contacts/mixed.vcf"), card("N:Dean;Di;;;") + broken);
    const auto dean = std::dynamic_pointer_cast<ContactItem>(ns->GetItemFromID("Contacts/mixed.vcf"));
    dean->setLastName("Dove");
    dean->Save();
    const QByteArray mixed = contentOf(store.file("Contacts/mixed.vcf"));
    // The unreadable trailing card must remain byte for byte at the end after Dean's card is
    // saved.
    QVERIFY2(mixed.endsWith(broken) && mixed.contains("\r\nN:Dove;Di;;;\r\n"), mixed.constData());
}

// The rows for both file kinds run without UIDs, so their IDs are positional. The last six rows
// give the contact cards UIDs.
void tst_OutlookFiles::saveFindsTheTextItWasReadFrom_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("uids");
    QTest::addColumn<QString>("after");      // the items another program leaves: A, B (the one opened), C, D; b is B changed
    QTest::addColumn<QString>("idNamesNow");  // the item B's id names after that; empty: none
    QTest::addColumn<QString>("savedAs");    // empty: refused

    for (const QString& file : {QStringLiteral("Contacts/export.vcf"), QStringLiteral("Journal/calls.ics")}) {
        // The text after the last dot ("vcf" or "ics") prefixes each row name, keeping names
        // unique across the two loop passes.
        const QString kind = file.section(u'.', -1) + u' ';
        QTest::newRow(qPrintable(kind + "unchanged")) << file << false << "ABC" << "B" << file + "#2";
        // Without UIDs, "#2" now names C, but the save still finds B's exact text at position one
        // and saves it under the bare path.
        QTest::newRow(qPrintable(kind + "removed before")) << file << false << "BC" << "C" << file;
        // D in front pushes B to position three, so after the save the item's ID is "#3".
        QTest::newRow(qPrintable(kind + "added before")) << file << false << "DABC" << "A" << file + "#3";
        // B's text was changed by the other program, so the save is refused rather than
        // overwriting the change.
        QTest::newRow(qPrintable(kind + "changed")) << file << false << "AbC" << "b" << "";
        QTest::newRow(qPrintable(kind + "gone")) << file << false << "AC" << "C" << "";
        QTest::newRow(qPrintable(kind + "gone, another in its place")) << file << false << "ADC" << "D" << "";
    }
    // A card with a UID keeps its id wherever other cards move it.
    const QString file = QStringLiteral("Contacts/export.vcf");
    const QString bo = file + "#{bo-2}";
    QTest::newRow("vcf with UIDs, unchanged") << file << true << "ABC" << "B" << bo;
    // With a UID, the ID keeps naming B whether cards are removed or added in front of it.
    QTest::newRow("vcf with UIDs, removed before") << file << true << "BC" << "B" << bo;
    QTest::newRow("vcf with UIDs, added before") << file << true << "DABC" << "B" << bo;
    QTest::newRow("vcf with UIDs, changed") << file << true << "AbC" << "b" << "";
    QTest::newRow("vcf with UIDs, gone") << file << true << "AC" << "" << "";
    QTest::newRow("vcf with UIDs, gone, another in its place") << file << true << "ADC" << "" << "";
}

// The item opened is saved over its own card or entry wherever that stands now, or not at all;
// every other byte of the file stays. What its id names after another program's edit: the same
// card when the card has a UID, else what stands at its place.
void tst_OutlookFiles::saveFindsTheTextItWasReadFrom()
{
    QFETCH(QString, file);
    QFETCH(bool, uids);
    QFETCH(QString, after);
    QFETCH(QString, idNamesNow);
    QFETCH(QString, savedAs);
    const bool contacts = file.endsWith(".vcf");
    // The uid argument is used only when the row asks for UIDs; otherwise the card starts straight
    // with its other lines.
    const auto contactCard = [uids](const QByteArray& uid, const QByteArray& lines) {
        return card((uids ? "UID:" + uid + "\r\n" : QByteArray()) + lines);
    };
    const QMap<QChar, QByteArray> items = contacts
        ? QMap<QChar, QByteArray>{{u'A', contactCard("ann-1", "N:Able;Ann;;;\r\nEMAIL:ann@example.com")},
                                  {u'B', contactCard("bo-2", "N:Baker;Bo;;;\r\nEMAIL:bo@example.com")},
                                  {u'b', contactCard("bo-2", "N:Baker;Bo;;;\r\nEMAIL:bo@mail.example.org")},
                                  {u'C', contactCard("cy-3", "N:Cole;Cy;;;\r\nEMAIL:cy@example.com")},
                                  {u'D', contactCard("di-4", "N:Dean;Di;;;\r\nEMAIL:di@example.com")}}
        : QMap<QChar, QByteArray>{{u'A', calendar("1", "First call")}, {u'B', calendar("2", "Second call")},
                                  {u'b', calendar("2", "Second call, renamed")}, {u'C', calendar("3", "Third call")},
                                  {u'D', calendar("4", "Fourth call")}};
    // Builds a file from item letters, so "DABC" is D, A, B and C concatenated.
    const auto join = [&items](const QString& letters) {
        QByteArray data;
        for (const QChar letter : letters)
            data += items[letter];
        return data;
    };
    Store store;
    // Every row starts from ABC, and the item opened is the second, B.
    writeFile(store.file(file), join("ABC"));
    const auto ns = store.open();
    const auto item = ns->GetItemFromID(file + "#2");
    const QString readAs = item->EntryID();
    // Looked up by position, a card with a UID reports its UID form as its EntryID.
    QCOMPARE(readAs, uids ? file + "#{bo-2}" : file + "#2");
    if (contacts)
        std::dynamic_pointer_cast<ContactItem>(item)->setPhone(PhoneField::Mobile, "0170");
    else
        std::dynamic_pointer_cast<JournalItem>(item)->setSubject("Second call, edited");
    // The edit was made in memory before this rewrite, which stands in for another program
    // changing the file under the open item.
    const QByteArray edited = join(after);
    writeFile(store.file(file), edited);

    if (idNamesNow.isEmpty()) {
        QCOMPARE(errorNumberOf([&] { ns->GetItemFromID(readAs); }), ErrorNotFound);
    } else {
        // The ID read earlier now names the item given by the row's letter, compared by its source
        // text.
        QCOMPARE(ns->GetItemFromID(readAs)->sourceText(), items[idNamesNow.front()]);
    }

    if (savedAs.isEmpty()) {
        try {
            item->Save();
            QFAIL("saved over a text that is no longer the one read");
        } catch (const Error& e) {
            QCOMPARE(e.info().number, ErrorUnreadable);
            QVERIFY2(e.info().description.contains("\"" + file + "\"") && e.info().description.contains("changed since"),
                     qPrintable(e.info().description));
        }
        // A refused save leaves the other program's bytes exactly as written.
        QCOMPARE(contentOf(store.file(file)), edited);
        return;
    }
    item->Save();
    QCOMPARE(item->EntryID(), savedAs);
    const QByteArray saved = contentOf(store.file(file));
    const qsizetype at = edited.indexOf(items[u'B']);
    // Everything before and after B's old text in the edited file is unchanged; only B's span was
    // replaced.
    QVERIFY2(saved.startsWith(edited.left(at)) && saved.endsWith(edited.mid(at + items[u'B'].size())), saved.constData());
    const auto reread = store.open()->GetItemFromID(savedAs);
    if (contacts) {
        QCOMPARE(std::dynamic_pointer_cast<ContactItem>(reread)->FirstName(), QStringLiteral("Bo"));
        QCOMPARE(std::dynamic_pointer_cast<ContactItem>(reread)->phone(PhoneField::Mobile), QStringLiteral("0170"));
        // B's old text appears once only, so the saved card was not written next to an old copy.
        QCOMPARE(saved.count("EMAIL:bo@example.com"), 1);
    } else {
        QCOMPARE(std::dynamic_pointer_cast<JournalItem>(reread)->Subject(), QStringLiteral("Second call, edited"));
        QCOMPARE(saved.count("UID:2\r\n"), 1);
    }
    // Saved again, it finds the text it wrote.
    if (contacts)
        std::dynamic_pointer_cast<ContactItem>(item)->setPhone(PhoneField::Car, "0171");
    // A second save must find the text the first save wrote and keep the same ID.
    item->Save();
    QCOMPARE(item->EntryID(), savedAs);
}

void tst_OutlookFiles::saveKeepsOtherCardsByteForByte_data()
{
    QTest::addColumn<QByteArray>("head");  // what comes before the first card
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");  // the card saved, its text in the file's encoding
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<QString>("firstName");

    // Encodes a UTF-8 piece as UTF-16LE, so every piece of that row is in the file's own encoding
    // and byte comparisons stay valid.
    const auto utf16 = [](const QByteArray& utf8) -> QByteArray { return QStringEncoder(QStringConverter::Utf16LE).encode(QString::fromUtf8(utf8)); };
    const QByteArray bo = card("N:Baker;Bo;;;\r\nTEL;TYPE=work:2");
    const QByteArray cy = card("N:Cole;Cy;;;\r\nTEL;TYPE=cell:3");
    // The saved card was 2.1 with quoted-printable UTF-8; it is written back in 3.0 form while its
    // neighbours keep their 2.1 bytes.
    QTest::newRow("2.1 quoted-printable and CHARSET, a 2.1 card saved")
        << QByteArray() << card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\nTEL;HOME:1", "2.1")
        << card("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=A4ker;Bo;;;\r\nTEL;WORK:2", "2.1") << cy << "Jörg";
    // The neighbours use combined type parameters such as HOME;VOICE, which must survive unchanged
    // around the saved card.
    QTest::newRow("TEL;HOME;VOICE") << QByteArray() << card("N:Able;Ann;;;\r\nTEL;HOME;VOICE:030 1", "2.1") << bo
                                    << card("N:Cole;Cy;;;\r\nTEL;HOME;VOICE:030 3\r\nTEL;WORK;VOICE;PREF:4", "2.1") << "Ann";
    QTest::newRow("UTF-16LE file") << QByteArray("\xFF\xFE") << utf16(card("N:Müller;Ännchen;;;\r\nTEL;HOME:1", "2.1"))
                                   << utf16(card("N:Bäker;Bo;;;\r\nTEL;TYPE=work:2")) << utf16(cy) << "Ännchen";
    // LF line ends and single bytes that are not UTF-8. The saved card must keep both, so the file
    // stays in one encoding.
    QTest::newRow("Windows-1252 file, LF line ends")
        << QByteArray() << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN:M\xFCller;Hans\nTEL;HOME:1\nEND:VCARD\n")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:B\xE4ker;Bo\nTEL;TYPE=work:2\nEND:VCARD\n")
        << QByteArray("BEGIN:VCARD\nVERSION:3.0\nN:Cole;Cy\nTEL;TYPE=cell:3\nEND:VCARD\n") << "Hans";
}

// The card saved says the version whose rules it is written in; the others keep their bytes and
// the file its encoding.
void tst_OutlookFiles::saveKeepsOtherCardsByteForByte()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QFETCH(QString, firstName);
    Store store;
    const QString path = store.file("Contacts/export.vcf");
    writeFile(path, head + first + second + third);
    const auto bo = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID("Contacts/export.vcf#2"));
    bo->setPhone(PhoneField::Mobile, "0170");
    bo->Save();

    const QByteArray saved = contentOf(path);
    // The bytes before the saved card and the card after it are compared as raw bytes, so any
    // re-encoding of them fails here.
    QVERIFY2(saved.startsWith(head + first) && saved.endsWith(third), saved.constData());
    const kestrin::vcard::ReadResult read = kestrin::vcard::read(saved);
    QCOMPARE(read.components.size(), std::size_t(3));
    // The saved card declares 3.0, the version whose rules it was written in.
    QCOMPARE(read.components[1].first("VERSION")->value, QStringLiteral("3.0"));
    // The charset of the card's first lines is gone with their encoding; Windows-1252 says its own.
    const bool windows1252 = head.isEmpty() && !first.isValidUtf8();
    QCOMPARE(read.components[1].first("N")->parameterValues("CHARSET"), windows1252 ? QStringList{"windows-1252"} : QStringList());
    // The saved card's bytes are what lies between the unchanged first card and the unchanged
    // third.
    const QByteArray written = saved.mid(head.size() + first.size(), saved.size() - head.size() - first.size() - third.size());
    if (windows1252)
        QVERIFY2(written.contains("\xE4") && written.endsWith("END:VCARD\n"), written.constData());

    const auto items = store.open()->GetDefaultFolder(FolderContacts)->items();
    QCOMPARE(items->Count(), 3);
    QCOMPARE(std::dynamic_pointer_cast<ContactItem>(items->at(0))->FirstName(), firstName);
    const auto reread = std::dynamic_pointer_cast<ContactItem>(items->at(1));
    QCOMPARE(reread->FirstName(), QStringLiteral("Bo"));
    // The last name's middle character differs per row, so only its first letter and its ending
    // are compared.
    QVERIFY(reread->LastName().startsWith(u'B') && reread->LastName().endsWith("ker"));
    QCOMPARE(reread->phone(PhoneField::Mobile), QStringLiteral("0170"));
    QCOMPARE(std::dynamic_pointer_cast<ContactItem>(items->at(2))->FirstName(), QStringLiteral("Cy"));
}

void tst_OutlookFiles::cardIdsComeFromTheirUids_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("ids");

    const QString file = QStringLiteral("Contacts/a.vcf");
    // Braces inside the UID are kept as they are within "#{...}". The card without a UID gets its
    // position, "#2".
    QTest::newRow("a UID and none") << card("UID:urn:uuid:{6F-1}\r\nN:Able;Ann;;;") + card("N:Baker;Bo;;;")
                                    << QStringList{file + "#{urn:uuid:{6F-1}}", file + "#2"};
    // Inside the braces "/" becomes %2F, "#" %23, a blank %20 and "%" %25, while the closing "}"
    // stays. The first card has no UID, so it keeps the bare path.
    QTest::newRow("path, fragment and blank characters")
        << card("N:Able;Ann;;;") + card("UID:../../x#3/y z%}\r\nN:Baker;Bo;;;")
        << QStringList{file, file + "#{..%2F..%2Fx%233%2Fy%20z%25}}"};
    // The escaped "\n" in the value becomes a real line feed and is encoded as %0A. The control
    // byte becomes %01, and each byte of the UTF-8 pair is percent-encoded.
    QTest::newRow("line break, control character, non-ASCII")
        << card("UID:a\\nb\x01\xC3\xA9\r\nN:Able;Ann;;;") << QStringList{file + "#{a%0Ab%01%C3%A9}"};
    // The first card keeps "#{u}"; the third, repeating that UID, is named by its place, "#3".
    QTest::newRow("one UID twice: the second by place")
        << card("UID:u\r\nN:Able;Ann;;;") + card("N:Baker;Bo;;;") + card("UID:u\r\nN:Cole;Cy;;;")
        << QStringList{file + "#{u}", file + "#2", file + "#3"};
    QTest::newRow("blank UID") << card("UID: \r\nN:Able;Ann;;;") << QStringList{file};
    // One character over MaxUidKeyLength falls back to the positional ID, here the bare path.
    // Exactly MaxUidKeyLength still gives a UID ID.
    QTest::newRow("UID too long for an id")
        << card("UID:" + QByteArray(MaxUidKeyLength + 1, 'x') + "\r\nN:Able;Ann;;;") + card("UID:" + QByteArray(MaxUidKeyLength, 'x') + "\r\nN:Baker;Bo;;;")
        << QStringList{file, file + "#{" + QString(MaxUidKeyLength, u'x') + "}"};
    QTest::newRow("a group card") << card("UID:team\r\nFN:Team\r\nKIND:group", "4.0") << QStringList{file + "#{team}"};
}

// A card's id is made from its UID where it has one it alone holds in its file; every id names
// its own item, and the position ids of older versions name what stands there.
void tst_OutlookFiles::cardIdsComeFromTheirUids()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, ids);
    Store store;
    writeFile(store.file("Contacts/a.vcf"), data);
    // The same UIDs in a second file give that file its own IDs, since a UID is matched only
    // within its file.
    writeFile(store.file("Contacts/b.vcf"), data);  // the same UIDs in another file
    const auto ns = store.open();
    const auto items = ns->GetDefaultFolder(FolderContacts)->items();
    QStringList listed;
    for (int i = 0; i < items->Count(); ++i)
        listed << items->at(i)->EntryID();
    // a.vcf's items come before b.vcf's, and each file's IDs differ only in the file name.
    QCOMPARE(listed.mid(0, ids.size()), ids);
    QCOMPARE(listed.mid(ids.size()), QStringList(ids).replaceInStrings("Contacts/a.vcf", "Contacts/b.vcf"));
    // The file that keeps them lists them alone.
    const auto kept = ns->itemsKeptIn(ns->containerOfID(ids.last()));
    QStringList keptIds;
    for (int i = 0; i < kept->Count(); ++i)
        keptIds << kept->at(i)->EntryID();
    QCOMPARE(keptIds, ids);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._~@:{}%#-]"));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const auto byId = ns->GetItemFromID(ids[i]);
        // The positional ID for index i is the bare path for the first card and "#" plus i+1 for
        // the others. Both lookups must give the same text, and the positional one reports the UID
        // ID.
        const auto byPlace = ns->GetItemFromID(i == 0 ? QStringLiteral("Contacts/a.vcf") : "Contacts/a.vcf#" + QString::number(i + 1));
        QCOMPARE(byId->sourceText(), byPlace->sourceText());
        QCOMPARE(byPlace->EntryID(), ids[i]);
        const QString afterFile = ids[i].mid(QStringLiteral("Contacts/a.vcf").size());
        // "#{" and "}" add three characters, so a UID of MaxUidKeyLength characters fits the bound
        // exactly.
        QVERIFY2(!afterFile.contains(unsafe) && afterFile.size() <= MaxUidKeyLength + 3, qPrintable(afterFile));
    }
}

void tst_OutlookFiles::savedContactReadsBackAsSaved_data()
{
    QTest::addColumn<QByteArray>("data");  // the last card is the one edited
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    // A card with only a given name and an ORG: after the mobile changes, the names must read back
    // as before.
    QTest::newRow("no FN, a given name only, the mobile changed")
        << card("N:;Dad;;;\r\nORG:Label\r\nTEL;CELL:0170 1", "2.1") << "mobile" << "0170 2";
    QTest::newRow("no FN, a company only, the company changed") << card("N:;;;;\r\nORG:Old;Sales\r\nTEL;CELL:1")
                                                                 << "company" << "New";
    QTest::newRow("formatted name only, a first name added") << card("FN:Firma Schulz\r\nTEL:1") << "first" << "Anna";
    // Each value set on the second card of a file in Windows-1252, some whose bytes there are
    // valid UTF-8 as well ("\xC9\xA0", "\xC3\xA9").
    const QByteArray windows1252 = card("N:M\xFCller;Hans;;;\r\nTEL;HOME:1", "2.1") + card("N:Baker;Bo;;;\r\nTEL;TYPE=cell:2");
    const QList<QPair<QString, QString>> values{
        {"last", "É\u00A0Paz"}, {"company", "Ã©"}, {"notes", "«Ja» © 2026\nIt’s"}, {"first", "Šimon"}, {"first", "東京"}};
    // The row name carries the field and the value, so each Windows-1252 row is distinct.
    for (const auto& [field, value] : values)
        QTest::addRow("Windows-1252 file, %s %s", qPrintable(field), qPrintable(value)) << windows1252 << field << value;
}

// The card saved reads back as the contact that was saved, whatever its file's encoding, and
// a contact is named by its own names, not by its company.
void tst_OutlookFiles::savedContactReadsBackAsSaved()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, field);
    QFETCH(QString, value);
    Store store;
    writeFile(store.file("Contacts/export.vcf"), data);
    const auto items = store.open()->GetDefaultFolder(FolderContacts)->items();
    // The last item is the card each row edits.
    const auto contact = std::dynamic_pointer_cast<ContactItem>(items->at(items->Count() - 1));
    const QMap<QString, std::function<void(const QString&)>> setters{
        {"first", [&](const QString& text) { contact->setFirstName(text); }},
        {"last", [&](const QString& text) { contact->setLastName(text); }},
        {"company", [&](const QString& text) { contact->setCompanyName(text); }},
        {"notes", [&](const QString& text) { contact->setBody(text); }},
        {"mobile", [&](const QString& text) { contact->setPhone(PhoneField::Mobile, text); }}};
    setters[field](value);
    // The fields are taken from the edited item before Save, so the check compares what the item
    // showed with what a fresh read of the file gives.
    const QStringList saved = fieldsOf(*contact);
    contact->Save();

    // Looked up by the ID the item holds after its save, in a new namespace.
    const auto reread = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID(contact->EntryID()));
    QVERIFY(reread);
    QCOMPARE(fieldsOf(*reread), saved);
}

// A save reads the file it saves into: a named pipe there would make it wait for a writer.
void tst_OutlookFiles::saveRefusesAPipeInTheFilePlace()
{
    Store store;
    const QString path = store.file("Contacts/a.vcf");
    writeFile(path, card("N:Able;Ann;;;"));
    const auto contact = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID("Contacts/a.vcf"));
    // The file is swapped for a named pipe after the item was read, so Save meets the pipe in its
    // file's place.
    QVERIFY(QFile::remove(path));
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    contact->setPhone(PhoneField::Mobile, "0170");
    try {
        contact->Save();
        QFAIL("saved into a named pipe");
    } catch (const Error& e) {
        QCOMPARE(e.info().number, ErrorUnreadable);
        // The message uses the path relative to the store root, not the absolute path.
        QCOMPARE(e.info().description, QStringLiteral("The file \"Contacts/a.vcf\" is not a regular file: nothing was saved"));
    }
    // The pipe is left in place: no regular file was written over it.
    QVERIFY(!QFileInfo(path).isFile());
}

void tst_OutlookFiles::saveNeverMakesAFileTooLargeToRead_data()
{
    QTest::addColumn<bool>("newItem");
    QTest::newRow("a card of a file near the bound") << false;
    QTest::newRow("a new item past the bound") << true;
}

// A file over the bound reads as one item that cannot be read: a save that would make one is
// refused and leaves the file as it was.
void tst_OutlookFiles::saveNeverMakesAFileTooLargeToRead()
{
    QFETCH(bool, newItem);
    Store store;
    const QString path = store.file("Contacts/export.vcf");
    const QByteArray bo = card("N:Baker;Bo;;;");
    // The large card is maxFileSize - 200 x's plus 44 bytes of framing, 65380 bytes. With bo's 52
    // bytes the file is 65432, still under 65536. Adding 200 y's to bo's note would push it over.
    const QByteArray large = card("NOTE:" + QByteArray(store.maxFileSize - 200, 'x'));
    writeFile(path, bo + large);
    const auto folder = store.open()->GetDefaultFolder(FolderContacts);
    const auto contact = newItem ? folder->items()->AddContact()
                                 : std::dynamic_pointer_cast<ContactItem>(folder->items()->at(0));
    // A new item's body of maxFileSize characters alone is past the bound.
    contact->setBody(QString(newItem ? int(store.maxFileSize) : 200, u'y'));
    try {
        contact->Save();
        QFAIL("saved a file too large to read");
    } catch (const Error& e) {
        QCOMPARE(e.info().number, ErrorUnreadable);
        QVERIFY2(e.info().description.contains(QStringLiteral("MiB, too large to be read again")), qPrintable(e.info().description));
    }
    QCOMPARE(contentOf(path), bo + large);
    // A refused new item leaves no file of its own behind.
    QCOMPARE(QDir(store.file("Contacts")).entryList(QDir::Files), QStringList{"export.vcf"});
    // Both cards still read, so the file stayed under the bound.
    QCOMPARE(store.open()->GetDefaultFolder(FolderContacts)->items()->Count(), 2);
}

// A card without END:VCARD ends at the next BEGIN:VCARD: the cards after it are items, and the
// item it leaves names it and its line.
void tst_OutlookFiles::namesEachCardItCannotRead()
{
    Store store;
    QByteArray data = card("N:Able;Ann;;;") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Bob;;;\r\nEMAIL:bob@example.com\r\n";
    for (const char* name : {"C1", "C2", "C3", "C4", "C5"})
        data += card("N:" + QByteArray(name) + ";Good;;;");
    writeFile(store.file("Contacts/noend.vcf"), data);
    const auto items = store.open()->GetDefaultFolder(FolderContacts)->items();
    QStringList names;
    QStringList refusals;
    for (int i = 0; i < items->Count(); ++i) {
        const auto contact = std::dynamic_pointer_cast<ContactItem>(items->at(i));
        try {
            names << contact->LastName();
        } catch (const Error& e) {
            refusals << e.info().description;
        }
    }
    // The unended card does not swallow the five cards after it; it ends at the next BEGIN:VCARD.
    QCOMPARE(names, (QStringList{"Able", "C1", "C2", "C3", "C4", "C5"}));
    // The refusal names the card by its given and family names and by its first line.
    QCOMPARE(refusals, QStringList{"The file \"Contacts/noend.vcf\" holds text that is no readable item: Bob Brown (line 5): "
                                   "The card has no END:VCARD"});
}

void tst_OutlookFiles::newContactIsFoundAfterReload()
{
    Store store;
    // The Contacts folder is removed so that GetDefaultFolder must create it again.
    QDir(store.root + "/Contacts").removeRecursively();
    const auto ns = store.open();
    const auto folder = ns->GetDefaultFolder(FolderContacts);
    QVERIFY(QFileInfo(store.file("Contacts")).isDir());

    // AddContact gives the item its ID at once, but the ID finds nothing until the first Save.
    const auto contact = folder->items()->AddContact();
    const QString entryId = contact->EntryID();
    QVERIFY(entryId.startsWith("Contacts/"));
    QVERIFY(entryId.endsWith(".vcf"));
    QCOMPARE(errorNumberOf([&] { ns->GetItemFromID(entryId); }), ErrorNotFound);

    // A value holding line breaks and card markers; it must stay one value of one card.
    const QString hostile = QStringLiteral("Eve\r\nTEL;TYPE=home:666\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN:Other;;;;");
    contact->setLastName(hostile);
    contact->setFirstName("../../x");
    contact->setCompanyName("A;B,C\\D");
    contact->setHomeTelephoneNumber("+49 30 123456");
    contact->Save();
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The new file grants no group or other permissions.
    QCOMPARE(QFile::permissions(store.file(entryId)) & others, QFileDevice::Permissions());
    // The markers in the value did not split the contact into two files or cards.
    QCOMPARE(QDir(store.file("Contacts")).entryList(QDir::Files).size(), 1);

    const auto reread = std::dynamic_pointer_cast<ContactItem>(store.open()->GetItemFromID(entryId));
    QVERIFY(reread);
    // One name still, its line breaks read as blanks.
    QCOMPARE(reread->LastName(), QString(hostile).replace("\r\n", " "));
    // The path-like first name is plain text that plays no part in where the file lies.
    QCOMPARE(reread->FirstName(), QStringLiteral("../../x"));
    QCOMPARE(reread->CompanyName(), QStringLiteral("A;B,C\\D"));
    QCOMPARE(phonesOf(*reread), (Phones{{int(PhoneField::Home), "+49 30 123456"}}));
    QCOMPARE(store.open()->GetDefaultFolder(FolderContacts)->items()->Count(), 1);
}

void tst_OutlookFiles::journalEntryStaysOneEntry()
{
    Store store;
    const auto ns = store.open();
    const auto entry = ns->GetDefaultFolder(FolderJournal)->items()->AddJournal();
    const QDateTime start(QDate(2026, 3, 1), QTime(10, 59, 0), QTimeZone::utc());
    const QString subject = QStringLiteral("Incoming call from Eve\r\nEND:VJOURNAL\r\nBEGIN:VJOURNAL (X)");
    entry->setSubject(subject);
    entry->setBody("Name: Eve\nNumber: 0301234\n");
    entry->setStart(start);
    entry->links().addEntryId("Contacts/a b,c.vcf");
    // The same link added twice is written once, as the link count below shows.
    entry->links().addEntryId("Contacts/a b,c.vcf");
    entry->Save();
    entry->setEnd(start.addSecs(90));
    // The second save overwrites the entry, so the file still holds one VJOURNAL block.
    entry->Save();

    QFile file(store.file(entry->EntryID()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    QCOMPARE(saved.count("\r\nBEGIN:VJOURNAL\r\n"), 1);
    QCOMPARE(saved.count("X-KESTRIN-LINK"), 1);
    // The start is written in UTC basic form, 10:59:00 giving 105900Z.
    QVERIFY2(saved.contains("\r\nDTSTART:20260301T105900Z\r\n"), saved.constData());
    // The end is the start plus 90 seconds: 10:59:00 plus 1:30 is 11:00:30, written as 110030Z.
    QVERIFY2(saved.contains("\r\nX-KESTRIN-END:20260301T110030Z\r\n"), saved.constData());

    const auto reread = std::dynamic_pointer_cast<JournalItem>(store.open()->GetItemFromID(entry->EntryID()));
    QVERIFY(reread);
    QCOMPARE(reread->MessageClass(), JournalClass);
    // Unlike contact names, a journal subject keeps its line breaks, reading CRLF back as LF.
    QCOMPARE(reread->Subject(), QString(subject).replace("\r\n", "\n"));
    QCOMPARE(reread->Body(), QStringLiteral("Name: Eve\nNumber: 0301234\n"));
    QCOMPARE(reread->Start(), start);
    QCOMPARE(reread->End(), start.addSecs(90));
    // The link keeps its blank and comma; the duplicate is gone.
    QCOMPARE(reread->links().entryIds(), QStringList{"Contacts/a b,c.vcf"});
}

void tst_OutlookFiles::reachableOnlyWhenTheRootExists()
{
    testing::TestEnvironment env;
    // The factory is cleared here and again at the end, so this test runs on the default file
    // store.
    setApplicationFactory({});
    QCOMPARE(defaultStoreFolder(), env.path("data/outlook/"));
    // With the folder missing, the application is unreachable, and asking does not create the
    // folder.
    QCOMPARE(errorNumberOf([] { GetOutlookApplication(); }), ErrorUnreachable);
    QVERIFY(!QFileInfo::exists(defaultStoreFolder()));

    // The user setting points the store at another folder, which must also exist before it is
    // reachable.
    SaveUserSetting("Outlook", "StoreFolder", env.path("mine"));
    QCOMPARE(errorNumberOf([] { GetOutlookApplication(); }), ErrorUnreachable);
    QVERIFY(QDir().mkpath(env.path("mine")));
    const auto app = GetOutlookApplication();
    // A second call returns the same session pointer.
    QCOMPARE(GetOutlookApplication(), app);  // one session
    QCOMPARE(app->Version().left(2), QStringLiteral("16"));
    // Names other than the one accepted are refused; "mapi" in lower case is accepted.
    QCOMPARE(errorNumberOf([&] { app->GetNamespace("OTHER"); }), ErrorNotFound);
    const auto ns = app->GetNamespace("mapi");
    QCOMPARE(ns->GetDefaultFolder(FolderJournal)->EntryID(), QStringLiteral("Journal"));

    // Display goes to the installed handler, and nowhere without one.
    std::vector<std::shared_ptr<Item>> shown;
    const auto contact = ns->GetDefaultFolder(FolderContacts)->items()->AddContact();
    // Without a handler, Display does nothing: shown stays empty.
    contact->Display();
    setDisplayHandler([&shown](const std::shared_ptr<Item>& item) { shown.push_back(item); });
    contact->Display();
    setDisplayHandler({});
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown.front(), std::static_pointer_cast<Item>(contact));

    // Removing the folder later makes even an already opened namespace unreachable.
    QVERIFY(QDir(env.path("mine")).removeRecursively());
    QCOMPARE(errorNumberOf([&] { ns->GetDefaultFolder(FolderContacts); }), ErrorUnreachable);
    setApplicationFactory({});
}

QTEST_GUILESS_MAIN(tst_OutlookFiles)
#include "tst_outlookfiles.moc"
