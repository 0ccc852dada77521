#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::dasoertliche {

// What the German directory's result page says of a number.
struct ResultEntry {
    QString name; // cleaned and trimmed; may be empty
    std::optional<QString> address; // nothing when the page holds no address
    QStringList cuts; // what pageRegion says of the regions it cut short
};

// Cuts the subscriber's name and street address out of a result page by the directory's
// markers; nothing when the page holds no name marker. A name without its end throws Error.
std::optional<ResultEntry> readResultPage(const QString& page);

} // namespace kestrin::dasoertliche
