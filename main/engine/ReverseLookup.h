#pragma once

#include "main/lookup/LookupNumber.h"

#include <QString>

namespace kestrin {

// Names a number from outside the contact source: the reverse-lookup plug-ins.
class ReverseLookup {
public:
    virtual ~ReverseLookup() = default;

    // True when a plug-in answered: the texts filled and the number possibly rewritten.
    virtual bool QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra) = 0;
    // QueryReversePlugin for a caller that goes on while a plug-in asks its directory: done gets
    // the answer, before this returns or later from the event loop; never once this object is
    // gone.
    virtual void QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done) = 0;
};

} // namespace kestrin
