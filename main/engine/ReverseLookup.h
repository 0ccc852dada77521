#pragma once

#include <QString>

namespace kestrin {

// Names a number from outside the contact source: the reverse-lookup plug-ins.
class ReverseLookup {
public:
    virtual ~ReverseLookup() = default;

    // True when a plug-in answered: the texts filled and the number possibly rewritten.
    virtual bool QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra) = 0;
};

} // namespace kestrin
