#pragma once

#include <QString>
#include <QStringList>

namespace kestrin::verizonweb {

// The first listing of the North-American directory's result page.
struct Listing {
    QString name; // "" when the page holds no listing
    QString address;
    QStringList cuts; // what pageRegion says of the regions it cut short
};

// Takes the first listing's name (the link text) and address (what follows the link up to the
// next "</span>") out of a result page, each cleaned.
Listing readListingPage(const QString& page);

} // namespace kestrin::verizonweb
