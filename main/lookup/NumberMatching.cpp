/*
 * Turns a normalised number into the LIKE pattern the contact search filters with, then decides
 * which stored numbers really belong to it. matchesLikePattern redoes the LIKE test in code, with
 * "%" as the only wildcard. acceptsStoredNumber adds the rule that the stored digits must end with
 * the searched digits, and chooseContactMatch applies both to the rows the query let through.
 * reversedDigits and reversedDigitsRange build the keys of a suffix index over the same digits.
 */
#include "NumberMatching.h"

#include <algorithm>

namespace kestrin {

namespace {

QString digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

} // namespace

QString reversedDigits(const QString& text)
{
    QString digits = digitsOf(text);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

ReversedDigitsRange reversedDigitsRange(const QString& pattern)
{
    const QString key = reversedDigits(pattern);
    // The digits "123" give the range ["321", "321:"). Every key that begins with "321" sorts
    // below "321:".
    return {key, key + QLatin1Char(':')};
}

QString contactSearchPattern(const QString& pureNumber)
{
    if (pureNumber.size() <= 5)
        return pureNumber;
    if (pureNumber.size() <= 7)
        return u'%' + pureNumber + u'%';
    // "0301234567" (ten characters) drops its leading 0 and gives "%3%0%1%2%3%4%5%6%7%", while
    // "123456" gives "%123456%".
    const QString number = pureNumber.startsWith(u'0') ? pureNumber.mid(1) : pureNumber;
    QString pattern;
    for (const QChar c : number) {
        pattern += u'%';
        pattern += c;
    }
    return pattern + u'%';
}

bool matchesLikePattern(const QString& text, const QString& pattern)
{
    const QStringList pieces = pattern.split(u'%');
    if (pieces.size() == 1)
        return text == pattern;
    // The first piece is anchored at the start, the last at the end, the others are found in
    // order in between.
    if (!text.startsWith(pieces.first()) || !text.endsWith(pieces.last())
        || pieces.first().size() + pieces.last().size() > text.size())
        return false;
    qsizetype from = pieces.first().size();
    const qsizetype end = text.size() - pieces.last().size();
    for (qsizetype i = 1; i < pieces.size() - 1; ++i) {
        const qsizetype at = text.indexOf(pieces[i], from);
        // A middle piece must end before the span of the last piece. Otherwise it would share
        // characters with that end-anchored piece.
        if (at < 0 || at + pieces[i].size() > end)
            return false;
        from = at + pieces[i].size();
    }
    return true;
}

bool acceptsStoredNumber(const QString& stored, const QString& pattern)
{
    return matchesLikePattern(stored, pattern) && digitsOf(stored).endsWith(digitsOf(pattern));
}

std::optional<ContactMatch> chooseContactMatch(const QList<MatchCandidate>& candidates, const QString& pattern)
{
    std::optional<ContactMatch> best;
    for (qsizetype row = 0; row < candidates.size(); ++row) {
        const MatchCandidate& candidate = candidates[row];
        for (int column = 0; column < int(candidate.numbers.size()); ++column) {
            if (!acceptsStoredNumber(candidate.numbers[column], pattern))
                continue;
            // An earlier column wins whatever the row order. Within the same column the smaller
            // key wins, and the break stops at the first accepted column of each row.
            const bool better = !best || column < best->column
                || (column == best->column && candidate.key < candidates[best->row].key);
            if (better)
                best = ContactMatch{row, column};
            break;
        }
    }
    return best;
}

} // namespace kestrin
