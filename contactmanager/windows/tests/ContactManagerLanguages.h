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
// captions that fit, a picture of each and of the list's menus.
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

    list.grid().setCurrentIndex(list.sortedModel().index(0, 0));
    frmEditContact* editor = list.btnEdit_Click();
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    inspection.checkTexts(*editor, QStringLiteral("EditContact"));
    inspection.checkFit(*editor, QStringLiteral("EditContact"));
    QVERIFY(inspection.keepPicture(*editor, QStringLiteral("EditContact")));
}

} // namespace kestrin::contacts::testing
