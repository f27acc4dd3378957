#pragma once
// What an open editor shows of itself, as text two runs can be compared by,
// and whether it agrees with its unit; the user's mouse in the host's
// window.
#include <string>

#include "carbon/HIView.h"

class CView;
class EffectEditor;

namespace editor_look {

// The copy menus' and program menus' entries (their lists tick no current
// entry), the page tabs' marks of what their copy menus list, the category counts,
// the clipboard (a hash of its bytes), the name field and the help page's
// scroll position.
std::string Described(const EffectEditor& editor);

// The lines in which two descriptions differ, each as [a] against [b].
std::string DifferingLines(const std::string& a, const std::string& b);

// Where the editor disagrees with its unit, empty when it does not: a
// category menu that lists other programs than the bank holds in its
// category, in bank order; a count that is not its menu's; a paste entry
// its page tab does not mark, or the other way round; a voice or an
// instrument offered for pasting in some page menus and not in others; and
// paste entries offered while the clipboard holds no copy, or none offered
// while it holds one.
std::string Disagreement(const EffectEditor& editor);

// The area of the row the info line shares with the name field, in the
// window: what the editor says there is checked apart from the picture.
HIRect InfoRow(const EffectEditor& editor);

// The mouse in the window (whose origin is the frame's), as a window sends it.
void Mouse(HIViewRef root, HIMouseEvent::Kind kind, double x, double y, long buttons = 0);
// Moved to the middle of a view; pressed and released there.
void Hover(HIViewRef root, const CView* view);
void Click(HIViewRef root, const CView* view);

}  // namespace editor_look
