#include "vstgui/KitTypes.h"

const CColor kTransparentCColor{255, 255, 255, 0};
const CColor kBlackCColor{0, 0, 0, 255};
const CColor kWhiteCColor{255, 255, 255, 255};
const CColor kGreyCColor{127, 127, 127, 255};
const CColor kRedCColor{255, 0, 0, 255};
const CColor kGreenCColor{0, 255, 0, 255};
const CColor kBlueCColor{0, 0, 255, 255};
const CColor kYellowCColor{255, 255, 0, 255};

// An array of its own, so that no equal string literal shares its address.
static const char kMsgTimerText[] = "timer";
const char* kMsgTimer = kMsgTimerText;

namespace {
// The globals are never released: one reference more than anyone gives back.
CFontRef Shared(const char* name, CCoord size)
{
    auto* f = new CFontDesc(name, size, kNormalFace);
    f->remember();
    return f;
}
}  // namespace

CFontRef kSystemFont = Shared("Helvetica", 12);
CFontRef kNormalFontVeryBig = Shared("Helvetica", 18);
CFontRef kNormalFontBig = Shared("Helvetica", 14);
CFontRef kNormalFont = Shared("Helvetica", 12);
CFontRef kNormalFontSmall = Shared("Helvetica", 11);
CFontRef kNormalFontSmaller = Shared("Helvetica", 10);
CFontRef kNormalFontVerySmall = Shared("Helvetica", 9);
CFontRef kSymbolFont = Shared("Symbol", 12);
