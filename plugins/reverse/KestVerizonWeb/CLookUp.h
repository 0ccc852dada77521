#pragma once

#include "plugins/reverse/common/DirectoryLookUp.h"

namespace kestrin::verizonweb {

// The North-American directory's reverse lookup: asks the directory's listing search for a
// number of the North American numbering plan, takes the first listing's name and address out
// of the page and writes the number in its display form. Traps nothing: an error ends the
// member as a failed call.
class CLookUp final : public reverse::DirectoryLookUp {
public:
    static constexpr auto ProgId = "KestVerizonWeb.CLookUp";

    CLookUp();

protected:
    Question question(sdk::ReverseLookupTexts& texts) const override;
};

} // namespace kestrin::verizonweb
