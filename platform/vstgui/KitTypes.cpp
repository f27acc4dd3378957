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
// Static objects (a unit library that is unloaded leaves nothing behind):
// the count still moves as controls take and give back references, but a
// count that reaches zero, by a forget() too many, deletes nothing.
class ProcessFont final : public CFontDesc {
public:
    using CFontDesc::CFontDesc;
    void forget() override { release(); }
};
ProcessFont gSystemFont("Helvetica", 12), gNormalFontVeryBig("Helvetica", 18), gNormalFontBig("Helvetica", 14),
    gNormalFont("Helvetica", 12), gNormalFontSmall("Helvetica", 11), gNormalFontSmaller("Helvetica", 10),
    gNormalFontVerySmall("Helvetica", 9), gSymbolFont("Symbol", 12);
}  // namespace

CFontRef kSystemFont = &gSystemFont;
CFontRef kNormalFontVeryBig = &gNormalFontVeryBig;
CFontRef kNormalFontBig = &gNormalFontBig;
CFontRef kNormalFont = &gNormalFont;
CFontRef kNormalFontSmall = &gNormalFontSmall;
CFontRef kNormalFontSmaller = &gNormalFontSmaller;
CFontRef kNormalFontVerySmall = &gNormalFontVerySmall;
CFontRef kSymbolFont = &gSymbolFont;
