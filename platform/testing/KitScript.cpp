/*
 * Feeds queued answers to the kit's popup, text and file requests, and steps a run loop through
 * virtual time. Each provider registers itself when built, records a request before looking at its
 * queue, and then uses up the oldest answer. Queues must therefore be filled in the order the
 * requests will come.
 */
#include "testing/KitScript.h"

ScriptedPopup::ScriptedPopup()
{
    KitSetPopupProvider(this);
}

ScriptedPopup::~ScriptedPopup()
{
    // A provider installed later keeps its place: the slot is cleared only while it still holds
    // this one.
    if (KitGetPopupProvider() == this)
        KitSetPopupProvider(nullptr);
}

KitMenuChoice ScriptedPopup::choose(const KitMenuRequest& menu)
{
    requests.push_back(menu);
    if (choices.empty())
        return {};
    KitMenuChoice c = choices.front();
    choices.pop_front();
    return c;
}

ScriptedText::ScriptedText()
{
    KitSetTextProvider(this);
}

ScriptedText::~ScriptedText()
{
    if (KitGetTextProvider() == this)
        KitSetTextProvider(nullptr);
}

bool ScriptedText::edit(const KitTextRequest& request, std::string& text)
{
    requests.push_back(request);
    if (answers.empty())
        return false;
    auto a = answers.front();
    answers.pop_front();
    // A queued cancel empties the text too; only an empty queue leaves it untouched.
    text = a.second;
    return a.first;
}

ScriptedFile::ScriptedFile()
{
    KitSetFileProvider(this);
}

ScriptedFile::~ScriptedFile()
{
    if (KitGetFileProvider() == this)
        KitSetFileProvider(nullptr);
}

bool ScriptedFile::choose(const KitFileRequest& request, std::string& path)
{
    requests.push_back(request);
    if (answers.empty())
        return false;
    auto a = answers.front();
    answers.pop_front();
    path = a.second;
    return a.first;
}

void ScriptedFile::outcome(const KitFileRequest& request, const std::string& path, const std::string& refusal)
{
    outcomes.push_back({request.save, path, refusal});
}

VirtualTime::VirtualTime(CFAbsoluteTime start)
{
    LumraVirtualTimeBegin(start);
}

VirtualTime::~VirtualTime()
{
    LumraVirtualTimeEnd();
}

void VirtualTime::run(double seconds)
{
    const double end = CFAbsoluteTimeGetCurrent() + seconds;
    // A run ends early when the mode holds no timer; the clock still moves.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, seconds, false);
    // From 1000, run(5) whose loop returns at 1002 has 3 seconds left to add.
    const double left = end - CFAbsoluteTimeGetCurrent();
    if (left > 0)
        LumraVirtualTimeAdvance(left);
    // What falls due exactly at the end fires too.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
}

double VirtualTime::now() const
{
    return CFAbsoluteTimeGetCurrent();
}
