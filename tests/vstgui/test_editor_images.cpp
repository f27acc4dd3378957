// The project's own editor images through the kit: loaded by id from the
// resource folder, drawn as filmstrip frames over the window background.
#include <gtest/gtest.h>

#include "KitTestSupport.h"

using namespace kittest;

namespace {

class NoListener : public CControlListener {
public:
    void valueChanged(CControl*) override {}
};

TEST(EditorImages, KnobFramesOverTheBackgroundAsTheImagesHoldThem)
{
    KitSetResourceDirectory(LUMRA_RESOURCE_DIR);
    CBitmap* back = new CBitmap(200);
    CBitmap* knob = new CBitmap(208);
    ASSERT_TRUE(back->isLoaded());
    ASSERT_TRUE(knob->isLoaded());
    const CCoord h = knob->getHeight() / 65;
    NoListener listener;
    auto* frame = new CFrame(CRect(0, 0, back->getWidth(), back->getHeight()), nullptr, nullptr);
    frame->setBackground(back);
    const CRect place(369, 30, 369 + knob->getWidth(), 30 + h);
    auto* k = new CAnimKnob(place, &listener, 5, 65, h, knob);
    k->setValue(1.f);
    frame->addView(k);
    cairo_surface_t* shown = frame->renderImage();
    Save(shown, "kit_editor_images.png");

    // Expected: the background, then the last frame blended over it.
    cairo_surface_t* expected = WhiteSurface(int(back->getWidth()), int(back->getHeight()));
    {
        CDrawContext c(nullptr, expected);
        back->draw(&c, CRect(0, 0, back->getWidth(), back->getHeight()));
        knob->draw(&c, place, CPoint(0, 64 * h));
    }
    for (CCoord y = place.top; y < place.bottom; ++y)
        for (CCoord x = place.left; x < place.right; ++x)
            ASSERT_EQ(Str(Pixel(shown, int(x), int(y))), Str(Pixel(expected, int(x), int(y)))) << x << "," << y;
    // And the first frame differs from the last somewhere.
    k->setValue(0.f);
    frame->render(shown);
    bool differs = false;
    for (CCoord y = place.top; y < place.bottom; ++y)
        for (CCoord x = place.left; x < place.right; ++x)
            differs |= Str(Pixel(shown, int(x), int(y))) != Str(Pixel(expected, int(x), int(y)));
    EXPECT_TRUE(differs);
    cairo_surface_destroy(expected);
    cairo_surface_destroy(shown);
    back->forget();
    knob->forget();
    frame->forget();
    KitSetResourceDirectory("");
}

}  // namespace
