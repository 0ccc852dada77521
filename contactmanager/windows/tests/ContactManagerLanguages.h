#pragma once

#include "contactmanager/app/tests/ContactsFixture.h"
#include "contactmanager/windows/MainForm.h"
#include "contactmanager/windows/frmEditContact.h"

#include "common/testsupport/LanguageChecks.h"

#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QtTest>

namespace kestrin::contacts::testing {

// Loads the contact list (of a ContactsFile) and opens the editor on its contact in the
// language open now, as the contact manager does, and looks at both shown: texts, access keys,
// captions that fit, a picture of each and of the list's menus; and at the real delete question
// (answered No) and the editor's file dialog for a picture.
inline void inspectContactManager(kestrin::testing::LanguageInspection& inspection)
{
    MainForm list(false, false);
    QVERIFY(list.Form_Load());
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    inspection.checkTexts(list, QStringLiteral("ContactList"));
    inspection.checkFit(list, QStringLiteral("ContactList"));
    QVERIFY(inspection.keepPicture(list, QStringLiteral("ContactList")));
    QVERIFY(inspection.keepMenuPictures(list, QStringLiteral("ContactList")));
    const kestrin::testing::RealMessageBoxes realBoxes;

    list.grid().setCurrentIndex(list.sortedModel().index(0, 0));
    frmEditContact* editor = list.btnEdit_Click();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    inspection.checkTexts(*editor, QStringLiteral("EditContact"));
    inspection.checkFit(*editor, QStringLiteral("EditContact"));
    QVERIFY(inspection.keepPicture(*editor, QStringLiteral("EditContact")));
    QVERIFY(kestrin::testing::lookAtModalDialog([editor] { editor->choosePictureFile(editor); }, [&](QDialog& dialog) {
        inspection.checkDialog(dialog, QStringLiteral("PictureFileDialog"));
    }));
    editor->close();
    QVERIFY(kestrin::testing::lookAtModalDialog([&list] { list.btnDelete_Click(); }, [&](QDialog& box) {
        inspection.checkDialog(box, QStringLiteral("DeleteQuestion"));
    }));
    QCOMPARE(list.sortedModel().rowCount(), 1); // answered No
}

} // namespace kestrin::contacts::testing
