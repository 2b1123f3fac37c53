#pragma once
// What other windows may do with the layout the settings page holds: read the 43 position texts,
// change one, and read the page's step. The captions of page AYAR stay the one current layout;
// a change made through here shows there at once and is saved only by its save button.

#include "LayoutFile.h"

namespace fatura {

class LayoutAccess {
public:
    virtual ~LayoutAccess() = default;
    virtual LayoutCaptions positions() const = 0;
    // entryIndex as in kLayoutTable.
    virtual void setPosition(int entryIndex, const QString& text) = 0;
    // The step of AAO, brought into its limits, as the nudge buttons use it.
    virtual int nudgeStep() const = 0;
};

} // namespace fatura
