/*
 * Tests the vCard address book through the factory. Each case writes a file into a fresh test
 * environment, names it in the user's registry value and builds the book with createAddressBook.
 * Rows cover names, cities and numbers read from 2.1, 3.0 and 4.0 cards, and how untyped numbers
 * fill free tags. They also cover agreement of names with the mail-client file store, refusals and
 * their error texts, and a partial read beside broken cards. Qt calls init before each test
 * function and cleanup after it, so each one gets its own environment.
 */
#include "platform/addressbook/VCardAddressBook.h"

#include "common/testsupport/TestEnvironment.h"
#include "platform/outlook/FileStore.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kestrin;
using namespace kestrin::addressbook;

namespace {

QByteArray card(const QByteArray& lines, const QByteArray& version = "3.0")
{
    // Wraps the given lines in one card with CRLF line ends; the version is 3.0 unless given.
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "\r\nEND:VCARD\r\n";
}

QByteArray fixture(const QString& name)
{
    // Fixtures live under tests/data of the test-data directory; a missing one stops the run.
    QFile file(qEnvironmentVariable("KESTRIN_TEST_DATA") + QStringLiteral("/tests/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the fixture %s", qPrintable(name));
    return file.readAll();
}

} // namespace

class tst_AddressBook : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void readsTags_data();
    void readsTags();
    void numbersWithoutTypeFillFreeTags_data();
    void numbersWithoutTypeFillFreeTags();
    void mailClientStoreReadsTheSameNames();
    void refusesToOpen_data();
    void refusesToOpen();
    void listsGoodCardsAndReportsBrokenOnes();

private:
    // Writes the file and names it as the user's address book.
    void configure(const QByteArray& content);

    std::unique_ptr<testing::TestEnvironment> m_env;
};

void tst_AddressBook::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
}

void tst_AddressBook::cleanup()
{
    m_env.reset();
}

void tst_AddressBook::configure(const QByteArray& content)
{
    const QString path = m_env->path(QStringLiteral("book.vcf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // This is the value configuredAddressBookFile() reads, so createAddressBook() then opens this
    // file.
    registry::RegSetValue(registry::Root::CurrentUser, QStringLiteral("Software\\AddressBook"), QStringLiteral("File"), path);
}

void tst_AddressBook::readsTags_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<quint32>("tag");
    QTest::addColumn<QString>("text");  // null: not delivered

    const QByteArray names = "N:Müller;Jörg;;;\r\nFN:Dr. Jörg Müller";
    QTest::newRow("display name") << card(names) << quint32(DisplayName) << "Dr. Jörg Müller";
    // Without FN, the display name is N's given and family names joined: "Ann Lee".
    QTest::newRow("display name from N") << card("N:Lee;Ann;;;") << quint32(DisplayName) << "Ann Lee";
    QTest::newRow("no name at all") << card("TEL:1") << quint32(DisplayName) << QString();
    QTest::newRow("given name") << card(names) << quint32(GivenName) << "Jörg";
    // The escaped semicolon and comma stay inside the family field rather than splitting it.
    QTest::newRow("surname, escaped") << card("N:O\\;Neill\\, Jr.;;;;") << quint32(Surname) << "O;Neill, Jr.";
    // The surname is N's family name; without one, the FN, else N's given name, else the company.
    QTest::newRow("FN only") << card("FN:Only Formatted Name", "4.0") << quint32(Surname) << "Only Formatted Name";
    QTest::newRow("empty N, FN and ORG") << card("N:;;;;\r\nFN:ACME Pizza\r\nORG:ACME Pizza;Sales") << quint32(Surname)
                                         << "ACME Pizza";
    // A 2.1 card with only ORG takes the first ORG part, "Schulz Bau", as the surname.
    QTest::newRow("2.1 ORG only") << card("ORG:Schulz Bau;Einkauf", "2.1") << quint32(Surname) << "Schulz Bau";
    QTest::newRow("2.1 ORG only, display name") << card("ORG:Schulz Bau", "2.1") << quint32(DisplayName) << "Schulz Bau";
    // A one-word name is the last name, the first name stays empty: rows are compared by it.
    QTest::newRow("given name only, FN") << card("N:;Mom;;;\r\nFN:Mom") << quint32(Surname) << "Mom";
    QTest::newRow("given name only, FN, no first name") << card("N:;Mom;;;\r\nFN:Mom") << quint32(GivenName)
                                                        << QString();
    QTest::newRow("given name only, another FN") << card("N:;Mom;;;\r\nFN:Mommy") << quint32(Surname) << "Mommy";
    QTest::newRow("given name only, no FN") << card("N:;Mom;;;\r\nORG:Home") << quint32(Surname) << "Mom";
    QTest::newRow("given name only, no FN, no first name") << card("N:;Mom;;;") << quint32(GivenName) << QString();
    QTest::newRow("given name only, display name") << card("N:;Mom;;;") << quint32(DisplayName) << "Mom";
    // The array keeps its embedded NUL; sizeof - 1 drops only the terminator. The expected text
    // shows the NUL read as a space.
    static constexpr char nulInName[] = "N:M\xC3\xBCl\0ler;Hans;;;";
    QTest::newRow("NUL in the surname") << card(QByteArray(nulInName, sizeof nulInName - 1)) << quint32(Surname)
                                        << "Mül ler";
    // An escaped line break in FN is expected as a space.
    QTest::newRow("line break in the display name") << card("FN:Hans\\nM\xC3\xBCller") << quint32(DisplayName)
                                                    << "Hans Müller";
    QTest::newRow("2.1 quoted-printable without CHARSET")
        << card("N;ENCODING=QUOTED-PRINTABLE:M=FCller;Hans", "2.1") << quint32(Surname) << "Müller";
    QTest::newRow("home city, 3.0")
        << card("ADR;TYPE=work:;;1 Main St;Boston;;;\r\nADR;TYPE=home,postal:;;Hauptstr. 1;München;;80331;DE")
        << quint32(HomeAddressCity) << "München";
    QTest::newRow("home city, 2.1 quoted-printable")
        << card("ADR;HOME;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:;;;K=F6ln;;;", "2.1") << quint32(HomeAddressCity)
        << "Köln";
    QTest::newRow("no home address") << card("ADR;TYPE=work:;;;Boston;;;") << quint32(HomeAddressCity) << QString();

    // The preferred fax goes only to the fax tag, so the primary is the preferred cell number "1".
    QTest::newRow("primary skips a preferred fax")
        << card("TEL;TYPE=fax,pref:9\r\nTEL;TYPE=home:2\r\nTEL;PREF=1;TYPE=cell:1", "4.0") << quint32(PrimaryTelephoneNumber)
        << "1";
    QTest::newRow("primary, 2.1 bare") << card("TEL;HOME;VOICE:2\r\nTEL;WORK;PREF:3", "2.1")
                                       << quint32(PrimaryTelephoneNumber) << "3";
    // The primary tag is filled only by a preferred number, never by an untyped one.
    QTest::newRow("no preferred number, home set")
        << card("TEL;TYPE=HOME,VOICE:030 1") << quint32(PrimaryTelephoneNumber) << QString();
    QTest::newRow("home skips a home fax, 2.1") << card("TEL;HOME;FAX:9\r\nTEL;HOME;VOICE:2", "2.1")
                                                << quint32(HomeTelephoneNumber) << "2";
    QTest::newRow("home, 3.0 list") << card("TEL;TYPE=HOME,VOICE:030 1") << quint32(HomeTelephoneNumber) << "030 1";
    QTest::newRow("home, 4.0 quoted list and tel: address")
        << card("TEL;VALUE=uri;TYPE=\"home,voice\";PREF=1:tel:+49-30-1", "4.0") << quint32(HomeTelephoneNumber) << "+49-30-1";
    QTest::newRow("work") << card("TEL;TYPE=home:1\r\nTEL;TYPE=work:2") << quint32(BusinessTelephoneNumber) << "2";
    QTest::newRow("cell") << card("TEL;CELL:3", "2.1") << quint32(MobileTelephoneNumber) << "3";
    QTest::newRow("no number") << card("FN:x") << quint32(MobileTelephoneNumber) << QString();
    QTest::newRow("fax, the preferred first") << card("TEL;TYPE=work,fax:1\r\nTEL;TYPE=fax,pref:2")
                                              << quint32(PrimaryFaxNumber) << "2";
    QTest::newRow("fax, the only one") << card("TEL;TYPE=home:1\r\nTEL;WORK;FAX:2", "2.1") << quint32(PrimaryFaxNumber)
                                       << "2";
    // A tag outside the enumeration gets nothing, even on a card with names.
    QTest::newRow("unknown tag") << card(names) << quint32(0x3A00001E) << QString();
}

void tst_AddressBook::readsTags()
{
    QFETCH(QByteArray, data);
    QFETCH(quint32, tag);
    QFETCH(QString, text);
    configure(data);
    const std::unique_ptr<AddressBook> book = createAddressBook();
    QVERIFY(book->open());
    QCOMPARE(book->entries().size(), 1);
    const std::optional<QString> read = book->text(book->entries().first(), tag);
    // A null expected text means the book must deliver nothing, which is kept apart from an empty
    // text.
    QCOMPARE(read.has_value(), !text.isNull());
    if (read)
        QCOMPARE(*read, text);
}

void tst_AddressBook::numbersWithoutTypeFillFreeTags_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("numbers");  // home, business, mobile

    // Expected order is home, business, mobile; the single untyped number goes to home.
    QTest::newRow("the only number") << card("TEL:030 8") << QStringList{"030 8", "", ""};
    // VOICE is not a checked type, so both numbers are untyped: "030 88" fills home and "030 8"
    // fills business.
    QTest::newRow("VOICE is no such type") << card("TEL;TYPE=VOICE:030 88\r\nTEL:030 8")
                                           << QStringList{"030 88", "030 8", ""};
    QTest::newRow("typed numbers keep their tags, the rest in card order")
        << card("TEL:1\r\nTEL;HOME;VOICE:2\r\nTEL;VOICE:3\r\nTEL:4", "2.1") << QStringList{"2", "1", "3"};
    // The cell number holds mobile; the CAR number is untyped and takes home.
    QTest::newRow("after a mobile") << card("TEL;TYPE=cell:1\r\nTEL;TYPE=car:2") << QStringList{"2", "", "1"};
    // A preferred number and a fax are not untyped, so all three tags stay empty.
    QTest::newRow("preferred and fax numbers are typed")
        << card("TEL;PREF=1:1\r\nTEL;TYPE=fax:2", "4.0") << QStringList{"", "", ""};
}

void tst_AddressBook::numbersWithoutTypeFillFreeTags()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, numbers);
    configure(data);
    const std::unique_ptr<AddressBook> book = createAddressBook();
    QVERIFY(book->open());
    const EntryRecord entry = book->entries().first();
    QStringList read;
    for (quint32 tag : {HomeTelephoneNumber, BusinessTelephoneNumber, MobileTelephoneNumber})
        read.append(book->text(entry, tag).value_or(QString()));
    QCOMPARE(read, numbers);
}

// Each card of the book, as a file of the mail-client store, gives the same first and last name.
void tst_AddressBook::mailClientStoreReadsTheSameNames()
{
    const QByteArray names = fixture(QStringLiteral("names.vcf"));
    configure(names);
    const std::unique_ptr<AddressBook> book = createAddressBook();
    QVERIFY(book->open());
    // Every card of the fixture must read, so the entries line up with the cards counted below.
    QVERIFY(book->unreadableEntries().isEmpty());

    const QString root = m_env->path(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Contacts")));
    // An empty Contacts folder under the environment serves as the mail-client store.
    const std::shared_ptr<outlook::Namespace> store = outlook::openFileStore(root)->GetNamespace(QStringLiteral("MAPI"));
    const QList<EntryRecord> entries = book->entries();
    QCOMPARE(entries.size(), names.count("BEGIN:VCARD"));
    for (qsizetype i = 0, start = 0; i < entries.size(); ++i) {
        // Searching from start + 1 finds the next card rather than the current one; for the last
        // card the result is -1 and mid() takes the rest.
        const qsizetype next = names.indexOf("BEGIN:VCARD", start + 1);
        const QString item = QStringLiteral("Contacts/%1.vcf").arg(i);
        QFile file(root + u'/' + item);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(names.mid(start, next < 0 ? -1 : next - start));
        file.close();
        start = next;

        // The item ID is the file's path relative to the store root.
        const auto contact = std::dynamic_pointer_cast<outlook::ContactItem>(store->GetItemFromID(item));
        QVERIFY(contact);
        const QString surname = book->text(entries.at(i), Surname).value_or(QString());
        // Each fixture card must give a surname, so the comparison below is never between two
        // empty texts.
        QVERIFY2(!surname.isEmpty(), qPrintable(item));
        QCOMPARE(contact->LastName(), surname);
        QCOMPARE(contact->FirstName(), book->text(entries.at(i), GivenName).value_or(QString()));
    }
}

void tst_AddressBook::refusesToOpen_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("reason");  // a part of the open error

    // Nothing is configured, so the path is empty and the error cannot name book.vcf.
    QTest::newRow("no file set") << QByteArray() << false << "No address book file";
    QTest::newRow("empty file") << QByteArray("\r\n") << true << "holds no vCard";
    // The reader rejects text outside any card; the error quotes the first rejection's place and
    // reason.
    QTest::newRow("CSV file") << QByteArray("name,number\r\nAnn,1\r\n") << true
                              << "line 1: Text outside any card is passed over: \"name,number\"";
    QTest::newRow("only broken cards") << "BEGIN:VCARD\r\nFN:x\r\nEND:VCARD\r\n" + card("broken") << true
                                       << "x (line 1): The card has no VERSION";
    QByteArray notes;
    // Cards of 60000-byte notes are added until the text passes 16 MiB, about 280 cards; the
    // reader is expected to refuse it by size.
    while (notes.size() <= 16 * 1024 * 1024)
        notes += card("NOTE:" + QByteArray(60000, 'n'));
    QTest::newRow("over 16 MiB of card text") << notes << true << "16 MiB";
}

void tst_AddressBook::refusesToOpen()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, configured);
    QFETCH(QString, reason);
    if (configured)
        configure(data);
    const std::unique_ptr<AddressBook> book = createAddressBook();
    QVERIFY(!book->open());
    QVERIFY2(book->openError().contains(reason), qPrintable(book->openError()));
    // The file name appears in the error exactly when a file was configured.
    QCOMPARE(book->openError().contains(QStringLiteral("book.vcf")), configured);
    QCOMPARE(book->entryCount(), 0);
    book->close();
    // Closing twice after a failed open is allowed.
    book->close();
    QVERIFY(!addressBookOpens());
}

void tst_AddressBook::listsGoodCardsAndReportsBrokenOnes()
{
    configure(card("FN:One") + "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Broken;Bea\r\nno colon here\r\nEND:VCARD\r\n"
              + card("FN:Two", "4.0"));
    QVERIFY(addressBookOpens());
    const std::unique_ptr<AddressBook> book = createAddressBook();
    QVERIFY(book->open());
    // The broken card is left out, so the second good card is entry 1.
    QCOMPARE(book->entryCount(), 2);
    const QList<EntryRecord> entries = book->entries();
    QCOMPARE(book->text(entries.at(1), DisplayName), QStringLiteral("Two"));
    QCOMPARE(book->unreadableEntries().size(), 1);
    QCOMPARE(book->unreadableEntries().first().origin, QStringLiteral("Bea Broken (line 8)"));

    // A missing file named later fails the next open.
    QVERIFY(QFile::remove(m_env->path(QStringLiteral("book.vcf"))));
    // close() empties the book whether or not the file still exists.
    book->close();
    QCOMPARE(book->entryCount(), 0);
    // The bounds check in text() refuses a record from before close().
    QVERIFY(!book->text(entries.at(1), DisplayName));
    // A fresh book from the factory cannot open once the named file is gone.
    QVERIFY(!addressBookOpens());
}

QTEST_GUILESS_MAIN(tst_AddressBook)
#include "tst_addressbook.moc"
