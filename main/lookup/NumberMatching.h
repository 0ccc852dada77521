#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace kestrin {

// The LIKE pattern of a normalised number (digits, maybe a leading "+"): up to 5 characters
// the number itself, 6 or 7 "%" + number + "%", from 8 on one leading "0" dropped and a "%"
// before every character and at the end.
QString contactSearchPattern(const QString& pureNumber);

// SQL LIKE as the search pattern uses it: "%" stands for any run of characters, everything
// else for itself.
bool matchesLikePattern(const QString& text, const QString& pattern);

// A stored number belongs to the searched subscriber when it matches the pattern and its
// digits end with the pattern's digits: "030 1234567" matches %3%0%1%2%3%4%5%6% but names
// another line than 030123456.
bool acceptsStoredNumber(const QString& stored, const QString& pattern);

// The digits of a text in reverse order: the key of a suffix index. A number's digits end with
// D exactly when its key starts with D reversed, so an ordered index answers with a range.
QString reversedDigits(const QString& text);

// The key range [lower, upper) of every stored text whose digits end with the digits of
// `pattern`; ":" follows "9" in every collation by code point.
struct ReversedDigitsRange {
    QString lower;
    QString upper;
};
ReversedDigitsRange reversedDigitsRange(const QString& pattern);

// A row the pattern filter let through: its key text and the stored texts of the number
// columns in mapping order ("" for an unmapped column or a NULL).
struct MatchCandidate {
    QString key;
    std::array<QString, 5> numbers;
};

struct ContactMatch {
    qsizetype row = 0;
    int column = 0; // 0 for the first number column
};

// The row whose accepting column comes first in mapping order, ties going to the smaller key;
// none when no stored number is accepted.
std::optional<ContactMatch> chooseContactMatch(const QList<MatchCandidate>& candidates, const QString& pattern);

} // namespace kestrin
