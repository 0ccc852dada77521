/*
 * Loads and stores the contact table mapping as user settings in the section "Data", with one key
 * per field named after the field. read fills each field from its key: captions get readable
 * defaults, and column names default to "". save writes every field back under the same keys, so a
 * read that follows a save returns the saved values.
 */
#include "ContactTableMapping.h"

#include "common/Settings.h"

namespace kestrin {

ContactTableMapping ContactTableMapping::read()
{
    const QString section = QStringLiteral("Data");
    const auto text = [&](const char* name, const QString& defaultValue = {}) {
        return userText(section, QString::fromLatin1(name), defaultValue);
    };

    ContactTableMapping mapping;
    mapping.ConnectString = text("ConnectString");
    mapping.DBTable = text("DBTable");
    mapping.PrimKey = text("PrimKey");
    mapping.FirstName = text("FirstName");
    mapping.LastName = text("LastName");
    mapping.ExtraField = text("ExtraField");
    mapping.Picture = text("Picture");
    mapping.CaptionFirstName = text("CaptionFirstName", QStringLiteral("First Name"));
    mapping.CaptionLastName = text("CaptionLastName", QStringLiteral("Last Name"));
    mapping.CaptionExtraInfo = text("CaptionExtraInfo", QStringLiteral("Extra info"));
    // The keys count from 1. For i = 0, read uses "Number1", and its caption defaults to "Number
    // 1".
    for (int i = 0; i < NumberCount; ++i) {
        const QString n = QString::number(i + 1);
        mapping.Number[i] = userText(section, QStringLiteral("Number") + n);
        mapping.CaptionNumber[i] = userText(section, QStringLiteral("CaptionNumber") + n, QStringLiteral("Number ") + n);
    }
    return mapping;
}

void ContactTableMapping::save() const
{
    const QString section = QStringLiteral("Data");
    const auto save = [&](const char* name, const QString& value) {
        SaveUserSetting(section, QString::fromLatin1(name), value);
    };
    save("ConnectString", ConnectString);
    save("DBTable", DBTable);
    save("PrimKey", PrimKey);
    save("FirstName", FirstName);
    save("LastName", LastName);
    save("ExtraField", ExtraField);
    save("Picture", Picture);
    // These keys must be spelled as read spells them ("Number1" to "Number5"). A mismatch would
    // make read fall back to the default for that field.
    for (int i = 0; i < NumberCount; ++i)
        SaveUserSetting(section, QStringLiteral("Number%1").arg(i + 1), Number[i]);
    save("CaptionFirstName", CaptionFirstName);
    save("CaptionLastName", CaptionLastName);
    save("CaptionExtraInfo", CaptionExtraInfo);
    for (int i = 0; i < NumberCount; ++i)
        SaveUserSetting(section, QStringLiteral("CaptionNumber%1").arg(i + 1), CaptionNumber[i]);
}

} // namespace kestrin
