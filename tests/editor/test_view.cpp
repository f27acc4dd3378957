// The view component: the pane, the idle timer, the parameter listener and
// closing; host changes reaching the editor's controls.
#include "editor/EditorHarness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/LumraSorak.h"
#include "support/RealTime.h"
#include "support/UnitRender.h"
#include "support/Watchdog.h"

namespace editor_test {
namespace {

class ViewComponent : public EditorFixture {
protected:
    // The window as the host shows it, drawn over a known colour.
    cairo_surface_t* Window()
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 400);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 0.0, 0.0, 1.0);
        cairo_paint(cr);
        HIViewUpdateTree(root);
        HIViewRender(root, cr, {0, 0, 800, 400});
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    }
    // Pixels of the window that are not the backdrop.
    int Drawn()
    {
        cairo_surface_t* s = Window();
        const unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        int drawn = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 800; ++x)
                drawn += reinterpret_cast<const uint32_t*>(data + y * stride)[x] != 0xff0000ffu;
        cairo_surface_destroy(s);
        return drawn;
    }
    // What a user does to the window: drags a knob, types, asks for a tag.
    void Use()
    {
        const CRect r = Control(kParamFilterFreq)->size;
        const double x = double(r.left + r.right) / 2, y = double(r.top + r.bottom) / 2;
        Mouse(HIMouseEvent::kMoved, x, y, 0);
        Mouse(HIMouseEvent::kDown, x, y, kHIMouseLeft);
        Mouse(HIMouseEvent::kMoved, x, y - 5, kHIMouseLeft);
        Mouse(HIMouseEvent::kUp, x, y - 5, kHIMouseLeft);
        HIKeyEvent key;
        key.character = 'a';
        HIViewDispatchKey(root, key);
    }
    // The host closes the unit first; the fixture's teardown then leaves it.
    void CloseUnit()
    {
        ASSERT_EQ(CloseComponent(unit), noErr);
        unit = nullptr;
        engine = nullptr;
    }
};

TEST_F(ViewComponent, PaneTakesExactlyTheBackgroundImagesSize)
{
    CreateUI();
    CBitmap background(kBitmapBackground);
    ASSERT_GT(background.getWidth(), 0);
    const HIRect f = HIViewGetFrame(pane);
    EXPECT_EQ(f.width, double(background.getWidth()));
    EXPECT_EQ(f.height, double(background.getHeight()));
    EXPECT_EQ(HIViewGetSuperview(Frame()->getPlatformControl()), pane);
}

TEST_F(ViewComponent, FirstIdleAfterOneSecondThenEveryFifteenthOfASecond)
{
    CreateUI();
    EffectEditor* editor = Editor();
    // Sound playing: every idle runs a metering pass and stamps its time.
    engine->silenceCount = 0;
    time.run(0.999);
    EXPECT_EQ(editor->meterTicks, 0u);
    double at = 1.0;
    for (int k = 0; k < 4; ++k) {
        time.run(at + 0.001 - (time.now() - 1000.0));
        EXPECT_EQ(editor->meterTicks, AEffGUIEditor::getTicks()) << "idle " << k;
        const UInt32 stamp = editor->meterTicks;
        at += 1.0 / 15.0;
        time.run(at - 0.002 - (time.now() - 1000.0));
        EXPECT_EQ(editor->meterTicks, stamp) << "no idle between " << k << " and " << k + 1;
    }
}

TEST_F(ViewComponent, ClosingBeforeCreateUIBuildsAndRemovesNothing)
{
    EXPECT_EQ(View()->GetEditor(), nullptr);
    EXPECT_EQ(View()->GetParameterListener(), nullptr);
    CloseView();
    time.run(0.5);
}

TEST_F(ViewComponent, ClosingWithNoticesQueuedDeliversNone)
{
    CreateUI();
    HostSets(40, 0.f);
    HostSets(22, 3.f);
    HostSets(93, 1.f);
    CloseView();  // the editor is gone; a late delivery would reach freed memory
    time.run(0.5);
}

TEST_F(ViewComponent, EditorCloseTwiceAndIdleAfterCloseDoNothing)
{
    CreateUI();
    EffectEditor* editor = Editor();
    editor->close();
    EXPECT_FALSE(editor->opened);
    EXPECT_EQ(editor->getFrame(), nullptr);
    editor->close();
    engine->silenceCount = 20;
    editor->idle();
    editor->setParameter(93, 2.f);
    EXPECT_EQ(engine->silenceCount, 20);
    time.run(1.5);  // the view's timer keeps calling idle
}

TEST_F(ViewComponent, HostFilterTypeReachesSelectorAndMenuWithinOneListenerInterval)
{
    CreateUI();
    HostSets(22, 4.f);
    time.run(0.041);
    EXPECT_EQ(Control(22)->getValue(), 4.f);
    EXPECT_EQ(Editor()->filterTypeMenu->getCurrentIndex(true), 4);
}

TEST_F(ViewComponent, InstrumentButtonsFollowParameter93OnlyInsideZeroToThree)
{
    CreateUI();
    auto lit = [&] {
        std::vector<int> on;
        for (int i = 0; i < 4; ++i)
            if (Editor()->instrumentButtons[i]->getValue() >= 0.5f)
                on.push_back(115 + i);
        return on;
    };
    EXPECT_EQ(lit(), std::vector<int>{115});
    HostSets(93, 2.f);
    time.run(0.1);
    EXPECT_EQ(lit(), std::vector<int>{117});
    for (float stray : {7.f, -1.f, 4.f}) {
        Editor()->setParameter(93, stray);
        EXPECT_EQ(lit(), std::vector<int>{117}) << stray;
    }
}

TEST_F(ViewComponent, ParametersAbove93AreNotRelayed)
{
    CreateUI();
    EffectEditor* editor = Editor();
    engine->silenceCount = 1;
    const int page = editor->panel->page;
    // 138 (a program change) is never delivered; 90 would be, and re-shows
    // the page, which sets the silence count.
    HostSets(138, 3.f);
    time.run(0.2);
    EXPECT_EQ(engine->silenceCount, 1);
    HostSets(90, 1.f);
    time.run(0.2);
    EXPECT_EQ(engine->silenceCount, 20);
    EXPECT_EQ(editor->panel->page, page);
}

void RecordId(void* refCon, void*, const AudioUnitParameter* p, AudioUnitParameterValue)
{
    static_cast<std::vector<AudioUnitParameterID>*>(refCon)->push_back(p->mParameterID);
}

TEST_F(ViewComponent, ProgramSelectionMovesEveryControlToTheNewProgram)
{
    CreateUI();
    // A second listener, as the view's, sees the order of the deliveries.
    std::vector<AudioUnitParameterID> delivered;
    AUParameterListenerRef listener = nullptr;
    ASSERT_EQ(AUListenerCreate(RecordId, &delivered, nullptr, nullptr, 0.04f, &listener), noErr);
    for (AudioUnitParameterID id = 0; id < 94; ++id) {
        const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
        AUListenerAddParameter(listener, &delivered, &p);
    }
    const SInt32 program = 5;
    ASSERT_EQ(AudioUnitSetProperty(unit, kSelectProgramProperty, kAudioUnitScope_Global, 0, &program, sizeof program),
              noErr);
    time.run(0.2);
    for (int tag = 1; tag <= 87; ++tag) {
        CControl* c = Control(tag);
        if (!c || tag == 43 || tag == 74 || (tag >= 75 && tag <= 80) || tag == 60)
            continue;
        EXPECT_EQ(c->getValue(), Param(AudioUnitParameterID(tag))) << "tag " << tag;
    }
    EXPECT_EQ(Control(43)->getValue(), 1.f - Param(42));
    ASSERT_GE(delivered.size(), 2u);
    EXPECT_EQ(delivered[delivered.size() - 2], 90u);
    EXPECT_EQ(delivered.back(), 91u);
    AUListenerDispose(listener);
}

TEST_F(ViewComponent, UnitClosedFirstLeavesTheViewInertUntilItCloses)
{
    CreateUI();
    time.run(1.1);  // the timer runs
    Use();
    ASSERT_FALSE(gestures.empty());
    ASSERT_GT(Drawn(), 0);
    gestures.clear();
    CloseUnit();

    // Before the next tick: the window neither draws nor takes input.
    Use();
    EXPECT_TRUE(gestures.empty());
    EXPECT_EQ(Drawn(), 0);
    HIRect where;
    EXPECT_FALSE(HIViewFindTag(root, kParamFilterFreq, &where));

    // The tick drops the editor and its listener; the rest are idle.
    time.run(1.0 / 15.0);
    EXPECT_EQ(View()->GetEditor(), nullptr);
    EXPECT_EQ(View()->GetParameterListener(), nullptr);
    EXPECT_EQ(View()->GetEditAudioUnit(), nullptr);
    time.run(1.0);
    Mouse(HIMouseEvent::kDown, 100, 100, kHIMouseLeft);
    Mouse(HIMouseEvent::kUp, 100, 100, kHIMouseLeft);
    EXPECT_TRUE(gestures.empty());
    EXPECT_EQ(Drawn(), 0);
    CloseView();
}

TEST_F(ViewComponent, UnitClosedFirstLivesForTheViewUntilTheViewCloses)
{
    CreateUI();
    time.run(1.1);
    const int program = engine->currentProgram;
    CloseUnit();
    // No tick between the two closes: what the editor reads of the closed
    // unit is still there, and the view's close ends the unit (a leak check
    // sees that it does).
    EXPECT_EQ(Editor()->engine->currentProgram, program);
    CloseView();
    time.run(1.0);
}

// The host closes the unit on a thread of its own while the view's thread
// ticks, draws and takes input, at a different moment in each round.
class ViewThreads : public ViewComponent {};

TEST_F(ViewThreads, UnitClosedOnAnotherThreadWhileTheViewWorks)
{
    test_support::Watchdog watchdog("ViewThreads.UnitClosedOnAnotherThreadWhileTheViewWorks", 60);
    for (int round = 0; round < 8; ++round) {
        if (round > 0) {
            ASSERT_EQ(OpenComponentInstance(EffectBaseAUEntry, &unit), noErr);
            ASSERT_EQ(AudioUnitInitialize(unit), noErr);
            ASSERT_EQ(OpenComponentInstance(VSTGUIAUViewEntry, &viewInstance),
                      noErr);
            AudioUnitCarbonViewSetEventListener(viewInstance, &EditorFixture::OnGesture, this);
        }
        CreateUI();
        time.run(1.0);
        std::atomic<bool> closed{false};
        AudioUnit closing = unit;
        std::thread host([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * round));
            EXPECT_EQ(CloseComponent(closing), noErr);
            closed = true;
        });
        // The view's thread works on until a few ticks after the close.
        for (int after = 0; after < 3; after += closed.load() ? 1 : 0) {
            time.run(1.0 / 15.0);
            if (EffectEditor* editor = View()->GetEditor()) {
                const CRect r = editor->tagControls[kParamFilterFreq]->size;
                Mouse(HIMouseEvent::kMoved, r.left + 2, r.top + 2, 0);
            }
            Drawn();
        }
        host.join();
        unit = nullptr;
        engine = nullptr;
        EXPECT_EQ(View()->GetEditor(), nullptr) << round;
        EXPECT_EQ(Drawn(), 0) << round;
        CloseView();
    }
}

// The host closes the unit from a thread above its renderer's real-time
// priority, on the renderer's core, in the middle of a block, with the
// editor open (its view holds the unit): the close comes back only once the
// render call has, and the host frees that call's buffers at once. The view
// lets the unit go at its next tick.
TEST_F(ViewThreads, ACloseFromAboveWithTheEditorOpenWaitsForTheBlockInFlight)
{
    if (!test_support::FifoAllowed())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test: no thread can outrank the renderer";
    test_support::Watchdog watchdog("ViewThreads.ACloseFromAboveWithTheEditorOpenWaitsForTheBlockInFlight", 30);
    CreateUI();
    time.run(1.1);
    constexpr UInt32 kBlock = 4096;
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &kBlock,
                                   sizeof kBlock),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    for (UInt32 note = 0; note < 64; ++note)
        MusicDeviceMIDIEvent(unit, 0x90, 28 + note, 100, 0);
    // The host's buffers.
    auto left = std::make_unique<float[]>(kBlock), right = std::make_unique<float[]>(kBlock);
    float* const l = left.get();
    float* const r = right.get();

    const int cpu = std::max(0, sched_getcpu());
    test_support::BlockInFlight block;
    std::atomic<int> rendered{0};
    std::atomic<bool> quit{false};
    std::atomic<OSStatus> lastRender{1};
    std::thread renderer([&] {
        test_support::SetFifo(50);
        test_support::PinTo(cpu);
        double sampleTime = 0;
        for (uint32_t n = 0; !quit.load(); ++n) {
            block.Begin(n);
            const OSStatus status = unit_test::RenderBlock(unit, l, r, kBlock, sampleTime);
            block.End(n);
            lastRender = status;
            rendered.fetch_add(status == noErr ? 1 : 0);
            test_support::SleepForNs(2'000'000);
        }
    });
    while (rendered.load() < 2)
        test_support::SleepForNs(200'000);
    std::atomic<OSStatus> closed{1};
    std::atomic<UInt32> inFlightAtClose{99};
    std::thread host([&] {
        test_support::SetFifo(80);
        test_support::PinTo(cpu);
        block.AwaitInside([] { return 0; });
        quit = true;  // the renderer, standing still in its call, makes no more
        closed = CloseComponent(unit);
        inFlightAtClose = unit->calls.load() & kCallsWorking;
        left.reset();
        right.reset();
    });
    host.join();
    renderer.join();
    EXPECT_EQ(closed.load(), noErr);
    EXPECT_EQ(inFlightAtClose.load(), 0u) << "the close returned with a render call in flight";
    EXPECT_EQ(lastRender.load(), noErr);
    unit = nullptr;
    engine = nullptr;
    time.run(1.0 / 15.0);
    EXPECT_EQ(View()->GetEditAudioUnit(), nullptr);
    CloseView();
}

}  // namespace
}  // namespace editor_test
