/*
 * Tests ContactListModel: row order by last and then first name under a German locale, putRow
 * changing one row in place without a model reset, removeKeys deleting rows in contiguous runs,
 * and pictures fetched on demand through the reader passed to the constructor into a bounded
 * cache. The helpers build rows that carry only a key and names, and read the keys back in row
 * order. Where a QAbstractItemModelTester is attached, it checks the model's signals and indexes
 * while the rows change.
 */
#include "contactmanager/windows/ContactListModel.h"

#include "contactmanager/core/ContactPicture.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using namespace kestrin::contacts;

namespace {

// Only the key and the two name fields are set; every other field stays empty.
ContactRow contact(const QString& key, const QString& last, const QString& first = {})
{
    ContactRow row;
    row.key = key;
    row.texts[LastNameField] = last;
    row.texts[FirstNameField] = first;
    return row;
}

QStringList keysInOrder(const ContactListModel& model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys << model.keyAt(row).toString();
    return keys;
}

} // namespace

class ContactListModelTest : public QObject {
    Q_OBJECT

private slots:
    // The ordering test depends on this locale's collation for the umlaut.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void ordersByLastThenFirstName()
    {
        ContactListModel model(nullptr);
        // "lee" and "Lee" tie without case, so the first names decide: Ann (3) before Bo (2).
        model.setRows({contact("1", "Zorn"), contact("2", "lee", "Bo"), contact("3", "Lee", "Ann"),
                       contact("4", "Ärger"), contact("5", "Adams")});
        // Case-blind, locale-aware: "Ärger" sits among the A names, not after Z.
        QCOMPARE(keysInOrder(model), (QStringList{"5", "4", "3", "2", "1"}));
    }

    void savedRowsChangeInPlace_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QStringList>("order");
        // Rows: a:Baker, b:Clark, c:Evans, d:Grant.
        QTest::newRow("same place") << "b" << "Cole" << QStringList{"a", "b", "c", "d"};
        // Frank sorts after Evans and before Grant, so a ends up third.
        QTest::newRow("moves down") << "a" << "Frank" << QStringList{"b", "c", "a", "d"};
        QTest::newRow("moves to the end") << "a" << "Young" << QStringList{"b", "c", "d", "a"};
        QTest::newRow("moves up") << "d" << "Aaron" << QStringList{"d", "a", "b", "c"};
        QTest::newRow("one step up") << "c" << "Boyd" << QStringList{"a", "c", "b", "d"};
        // n is a new key; Dunn falls between Clark and Evans, so it is inserted as the third row.
        QTest::newRow("new in the middle") << "n" << "Dunn" << QStringList{"a", "b", "n", "c", "d"};
        QTest::newRow("new at the end") << "n" << "Zed" << QStringList{"a", "b", "c", "d", "n"};
    }
    void savedRowsChangeInPlace()
    {
        QFETCH(QString, key);
        QFETCH(QString, last);
        QFETCH(QStringList, order);
        ContactListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({contact("a", "Baker"), contact("b", "Clark"), contact("c", "Evans"), contact("d", "Grant")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // For a new key rowOfKey is negative, so the held index is row 0.
        QPersistentModelIndex held = model.index(model.rowOfKey(key) < 0 ? 0 : model.rowOfKey(key), 0);
        const QVariant heldKey = model.data(held);

        model.putRow(contact(key, last));
        // No reset means the changes arrived as moves or inserts, which is what lets a view keep
        // its selection.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(keysInOrder(model), order);
        QCOMPARE(model.data(model.index(model.rowOfKey(key), ContactListModel::fieldColumn(LastNameField))).toString(), last);
        // A held index (the view's selection) follows its row.
        QCOMPARE(model.data(held), heldKey);
    }

    void removesOnlyTheGivenKeys()
    {
        ContactListModel model(nullptr);
        model.setRows({contact("a", "A"), contact("b", "B"), contact("c", "C"), contact("d", "D")});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // A key that is in no row is ignored.
        model.removeKeys({"b", "d", "missing"});
        QCOMPARE(keysInOrder(model), (QStringList{"a", "c"}));
        QCOMPARE(resets.count(), 0);
    }


    void removesEachRunOfAdjacentRowsAtOnce()
    {
        ContactListModel model(nullptr);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({contact("a", "A"), contact("b", "B"), contact("c", "C"), contact("d", "D"), contact("e", "E"),
                       contact("f", "F"), contact("g", "G")});
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QPersistentModelIndex held = model.index(model.rowOfKey("f"), 0);
        // Removing g, a, d, b and e (d given twice) hits rows 6, 3, 4, 1 and 0, which form the
        // runs [6], [3, 4] and [0, 1]. They are removed from the bottom up, in one rowsRemoved
        // each, so the row numbers of the later runs stay valid. Arguments 1 and 2 are the first
        // and last row of a run.
        model.removeKeys({"g", "a", "d", "b", "e", "d"});
        QCOMPARE(keysInOrder(model), (QStringList{"c", "f"}));
        QCOMPARE(removed.count(), 3);
        QCOMPARE(removed.at(0).at(1).toInt(), 6);
        QCOMPARE(removed.at(1).at(1).toInt(), 3);
        QCOMPARE(removed.at(1).at(2).toInt(), 4);
        QCOMPARE(removed.at(2).at(1).toInt(), 0);
        QCOMPARE(removed.at(2).at(2).toInt(), 1);
        // f was at row 5 and is now at row 1; the persistent index followed it.
        QCOMPARE(model.data(held).toString(), QStringLiteral("f"));
    }
    void picturesAreReadWhenAskedAndCached()
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::green);
        const QByteArray bytes = storedPictureBytes(image);
        QStringList reads;
        ContactListModel model([&](const QVariant& key) {
            reads << key.toString();
            // Only p gets decodable bytes; every other key gets bytes that show no picture.
            return key.toString() == "p" ? bytes : QByteArray("garbage");
        });
        QList<ContactRow> rows;
        for (int i = 0; i < 100; ++i)
            rows << contact(QString::number(i), "N" + QString::number(i));
        rows << contact("p", "A");
        model.setRows(rows);
        // Loading rows reads no picture.
        QVERIFY(reads.isEmpty());

        const QModelIndex picture = model.index(model.rowOfKey("p"), ContactListModel::PictureColumn);
        const QPixmap shown = model.data(picture, Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(shown.size(), ThumbnailSize);
        const QModelIndex none = model.index(model.rowOfKey("5"), ContactListModel::PictureColumn);
        // Bytes that decode to no image give an invalid decoration, not a placeholder.
        QVERIFY(!model.data(none, Qt::DecorationRole).isValid());
        // Asked again: from the cache, the "no picture" answer too.
        model.data(picture, Qt::DecorationRole);
        model.data(none, Qt::DecorationRole);
        // Each key was read once, although each cell was asked twice.
        QCOMPARE(reads, (QStringList{"p", "5"}));
        // The text columns never read a picture.
        model.data(model.index(0, ContactListModel::fieldColumn(LastNameField)));
        QCOMPARE(reads.size(), 2);
        // A saved row is read again.
        model.putRow(contact("p", "A"));
        model.data(model.index(model.rowOfKey("p"), ContactListModel::PictureColumn), Qt::DecorationRole);
        QCOMPARE(reads.size(), 3);
    }

    void pictureCacheIsBounded()
    {
        int reads = 0;
        ContactListModel model([&](const QVariant&) {
            ++reads;
            return QByteArray();
        });
        QList<ContactRow> rows;
        // Ten more rows than the cache holds, with a reader that counts its calls.
        for (int i = 0; i < ContactListModel::PictureCacheSize + 10; ++i)
            rows << contact(QString::number(i), QString::number(i));
        model.setRows(rows);
        // If the cache kept every row, the second pass would read nothing and reads would equal
        // rowCount.
        for (int pass = 0; pass < 2; ++pass) {
            for (int row = 0; row < model.rowCount(); ++row)
                model.data(model.index(row, ContactListModel::PictureColumn), Qt::DecorationRole);
        }
        // The second pass found evicted entries again: the cache did not grow to every row.
        QVERIFY(reads > model.rowCount());
    }
};

QTEST_MAIN(ContactListModelTest)
#include "tst_contactlistmodel.moc"
