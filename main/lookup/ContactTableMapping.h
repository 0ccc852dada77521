#pragma once

#include <QString>

#include <array>

namespace kestrin {

// Where the contacts of the database contact source live and how their fields are labelled:
// the user section "Data". Column values are bare column names, "" for a field the table
// lacks. A missing value reads as its default; a caption saved as "" stays "".
struct ContactTableMapping {
    static constexpr int NumberCount = 5;

    QString ConnectString;
    QString DBTable;
    QString PrimKey;
    QString FirstName;
    QString LastName;
    QString ExtraField;
    QString Picture;
    std::array<QString, NumberCount> Number; // Number1 to Number5

    QString CaptionFirstName;
    QString CaptionLastName;
    QString CaptionExtraInfo;
    std::array<QString, NumberCount> CaptionNumber; // CaptionNumber1 to CaptionNumber5

    static ContactTableMapping read();
    // Writes all twenty values at once, empty ones too.
    void save() const;
};

} // namespace kestrin
