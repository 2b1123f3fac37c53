#pragma once
// The current layout as a sheet: the sample texts of "Örnek Rapor Göster" at the positions the
// settings page holds, placed by the print composition itself on a report page of its own, so
// that the designer and the calibration sheet show exactly what a printout would, without
// touching the program's report page RAPORX.

#include "LayoutFile.h"
#include "Page.h"

namespace fatura::alignment {

report::Page layoutSheet(const LayoutCaptions& captions, double ppi);

// The anchor of print label n (1 ... 42) on a produced page, in tenths of a millimetre from the
// sheet's corner: the top-left corner of its text box, or for a right-aligned money box the top
// of its right end.
QPointF labelAnchor(const report::Page& page, int label);

} // namespace fatura::alignment
