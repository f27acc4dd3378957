// Editor to host: what each kind of control sends, with or without
// gestures, and the page switching that follows.
#include "editor/EditorHarness.h"

#include "engine/LumraSorak.h"

namespace editor_test {
namespace {

class Routing : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        CreateUI();
    }
    ScriptedPopup popup;
};

TEST_F(Routing, PickingAFilterTypeSendsItInsideOneGestureAndShowsTheFilterPage)
{
    ASSERT_NE(Param(22), 2.f);
    const float before = Param(22);
    popup.pick({2});  // "HP 12dB"
    const CRect r = Editor()->filterTypeMenu->size;
    Click(double(r.left + r.right) / 2, double(r.top + r.bottom) / 2);
    ASSERT_EQ(popup.requests.size(), 1u);
    EXPECT_EQ(popup.requests[0].tag, kTagFilterTypeMenu);
    ASSERT_EQ(gestures.size(), 2u);
    EXPECT_EQ(gestures[0].id, 22u);
    EXPECT_TRUE(gestures[0].begin);
    EXPECT_EQ(gestures[0].value, before);  // not yet set when the gesture begins
    EXPECT_EQ(gestures[1].id, 22u);
    EXPECT_FALSE(gestures[1].begin);
    EXPECT_EQ(gestures[1].value, 2.f);
    EXPECT_EQ(Param(22), 2.f);
    EXPECT_EQ(Control(22)->getValue(), 2.f);
    EXPECT_EQ(Editor()->panel->page, 122);
    EXPECT_EQ(Editor()->pageTabs[122 - 119]->getValue(), 1.f);
    EXPECT_EQ(Editor()->pageTabs[126 - 119]->getValue(), 0.f);
}

TEST_F(Routing, WithAutoPanelOffAControlLeavesThePage)
{
    ClickControl(kTagAutoPanel);
    EXPECT_EQ(Control(kTagAutoPanel)->getValue(), 0.f);
    EXPECT_TRUE(gestures.empty());  // the switch only holds its value
    ClickControl(29);               // filter LFO number, page 122
    EXPECT_EQ(Editor()->panel->page, 126);
    ClickControl(123);  // a tab always switches
    EXPECT_EQ(Editor()->panel->page, 123);
}

TEST_F(Routing, EachKindOfControlReachesTheHostAsItsTagSays)
{
    // Automated: a knob drag sends each change inside its own gesture.
    const CRect k = Control(5)->size;
    const float v5 = Param(5);
    Mouse(HIMouseEvent::kMoved, k.left + 5, k.top + 5, 0);
    Mouse(HIMouseEvent::kDown, k.left + 5, k.top + 5, kHIMouseLeft);
    Mouse(HIMouseEvent::kMoved, k.left + 5, k.top - 15, kHIMouseLeft);
    Mouse(HIMouseEvent::kMoved, k.left + 5, k.top - 35, kHIMouseLeft);
    Mouse(HIMouseEvent::kUp, k.left + 5, k.top - 35, kHIMouseLeft);
    ASSERT_EQ(gestures.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(gestures[i].id, 5u);
        EXPECT_EQ(gestures[i].begin, i % 2 == 0);
    }
    EXPECT_FLOAT_EQ(Param(5), std::min(1.f, v5 + 40.f / 200.f));
    EXPECT_EQ(Editor()->panel->page, 119);
    gestures.clear();

    // Plain: part on/off without gestures, and the silence count is reset.
    const float on = Param(40);
    engine->silenceCount = 1;
    ClickControl(40);
    EXPECT_EQ(Param(40), on >= 0.5f ? 0.f : 1.f);
    EXPECT_EQ(engine->silenceCount, 20);
    EXPECT_TRUE(gestures.empty());

    // Delay sync and free time: two plain changes.
    ClickControl(42);
    EXPECT_EQ(Param(42), 1.f);
    EXPECT_EQ(Control(42)->getValue(), 1.f);
    ClickControl(43);
    EXPECT_EQ(Param(42), 0.f);
    EXPECT_EQ(Control(43)->getValue(), 1.f);
    HostSets(43, 1.f);  // switch 43 shows 1 - P(42)
    time.run(0.1);
    EXPECT_EQ(Control(42)->getValue(), 0.f);
    EXPECT_EQ(Control(43)->getValue(), 1.f);
    EXPECT_TRUE(gestures.empty());

    // Editor only: the new-point type reaches the panel, not the unit.
    ClickControl(112);
    EXPECT_EQ(Editor()->panel->newPointType, 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Editor()->newPointButtons[i]->getValue(), i == 2 ? 1.f : 0.f) << i;
    ClickControl(59);
    EXPECT_EQ(Editor()->panel->paintMode, 1);
    ClickControl(97);  // LFO 1 speed display: the gain display goes off
    EXPECT_EQ(Control(96)->getValue(), 0.f);
    EXPECT_TRUE(gestures.empty());

    // Instrument buttons select through 93 and 91.
    ClickControl(118);
    EXPECT_EQ(Param(93), 3.f);
    time.run(0.2);
    EXPECT_EQ(Editor()->instrumentButtons[3]->getValue(), 1.f);
    EXPECT_EQ(Editor()->instrumentButtons[0]->getValue(), 0.f);
}

TEST_F(Routing, TheTabAlreadyOnStaysOnAndSendsItsPage)
{
    ClickControl(126);
    EXPECT_EQ(Editor()->pageTabs[126 - 119]->getValue(), 1.f);
    ASSERT_EQ(gestures.size(), 2u);
    EXPECT_EQ(gestures[0].id, 126u);
    EXPECT_TRUE(gestures[0].begin);
    EXPECT_EQ(gestures[1].id, 126u);
    EXPECT_FALSE(gestures[1].begin);
    int on = 0;
    for (CPopupButton* tab : Editor()->pageTabs)
        on += tab->getValue() >= 0.5f;
    EXPECT_EQ(on, 1);
}

TEST_F(Routing, HelpSwitchShowsHelpAndBringsThePagesBack)
{
    ClickControl(kTagHelpSwitch);
    EXPECT_EQ(Editor()->panel->screenMode, LumraPanel::kShowHelp);
    ClickControl(kTagHelpSwitch);
    EXPECT_EQ(Editor()->panel->screenMode, LumraPanel::kShowPages);
    EXPECT_EQ(Editor()->helpSwitch->getValue(), 0.f);
}

TEST_F(Routing, SelectorClicksStepAndWrap)
{
    CControl* wave = Control(47);
    const float start = wave->getValue();
    for (int i = 1; i <= 5; ++i) {
        ClickControl(47);
        EXPECT_EQ(wave->getValue(), float((int(start) + i) % 5));
        EXPECT_EQ(Param(47), wave->getValue());
    }
    const CRect r = wave->size;
    Click(r.left + 2, r.top + 2, kHIMouseRight);
    EXPECT_EQ(wave->getValue(), start);
}

}  // namespace
}  // namespace editor_test
