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
// Static objects (a unit library that is unloaded leaves nothing behind),
// each with one reference more than anyone gives back, so that no forget()
// ever deletes one.
CFontRef Shared(CFontDesc& font)
{
    font.remember();
    return &font;
}
CFontDesc gSystemFont("Helvetica", 12), gNormalFontVeryBig("Helvetica", 18), gNormalFontBig("Helvetica", 14),
    gNormalFont("Helvetica", 12), gNormalFontSmall("Helvetica", 11), gNormalFontSmaller("Helvetica", 10),
    gNormalFontVerySmall("Helvetica", 9), gSymbolFont("Symbol", 12);
}  // namespace

CFontRef kSystemFont = Shared(gSystemFont);
CFontRef kNormalFontVeryBig = Shared(gNormalFontVeryBig);
CFontRef kNormalFontBig = Shared(gNormalFontBig);
CFontRef kNormalFont = Shared(gNormalFont);
CFontRef kNormalFontSmall = Shared(gNormalFontSmall);
CFontRef kNormalFontSmaller = Shared(gNormalFontSmaller);
CFontRef kNormalFontVerySmall = Shared(gNormalFontVerySmall);
CFontRef kSymbolFont = Shared(gSymbolFont);
