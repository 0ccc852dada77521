#pragma once

#include "plugins/reverse/common/DirectoryLookUp.h"

namespace kestrin::dasoertliche {

// The German directory's reverse lookup: asks the directory for the digits of a number and
// cuts the subscriber's name and street address out of the result page.
class CLookUp final : public reverse::DirectoryLookUp {
public:
    static constexpr auto ProgId = "KestDasOertliche.CLookUp";

    CLookUp();

protected:
    Question question(sdk::ReverseLookupTexts& texts) const override;
};

} // namespace kestrin::dasoertliche
