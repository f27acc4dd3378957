// Scripted stand-ins for the kit's modal user interface and for time, for
// tests and for a host that drives the editor from a script.
//
// ScriptedPopup answers each menu request with the next queued choice (an
// empty choice cancels; with nothing queued it cancels) and records the
// requests; ScriptedText and ScriptedFile likewise. Each installs itself as
// the process-wide provider while it lives.
//
// VirtualTime stops the process clock while it lives (run loops then run
// without waiting: see LumraVirtualTimeBegin) and offers run(seconds), which
// runs the calling thread's run loop through that much virtual time.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "cf/CFRunLoop.h"
#include "vstgui/KitProviders.h"

class ScriptedPopup : public KitPopupProvider {
public:
    ScriptedPopup();
    ~ScriptedPopup() override;
    void pick(KitMenuChoice choice) { choices.push_back(std::move(choice)); }
    void cancel() { choices.push_back({}); }
    KitMenuChoice choose(const KitMenuRequest& menu) override;
    std::vector<KitMenuRequest> requests;
    std::deque<KitMenuChoice> choices;
};

class ScriptedText : public KitTextProvider {
public:
    ScriptedText();
    ~ScriptedText() override;
    void type(std::string text) { answers.push_back({true, std::move(text)}); }
    void cancel() { answers.push_back({false, {}}); }
    bool edit(const KitTextRequest& request, std::string& text) override;
    std::vector<KitTextRequest> requests;
    std::deque<std::pair<bool, std::string>> answers;
};

class ScriptedFile : public KitFileProvider {
public:
    ScriptedFile();
    ~ScriptedFile() override;
    void choosePath(std::string path) { answers.push_back({true, std::move(path)}); }
    void cancel() { answers.push_back({false, {}}); }
    bool choose(const KitFileRequest& request, std::string& path) override;
    void outcome(const KitFileRequest& request, const std::string& path, const std::string& refusal) override;
    struct Outcome {
        bool save;
        std::string path;
        std::string refusal;  // empty: done
    };
    std::vector<KitFileRequest> requests;
    std::vector<Outcome> outcomes;
    std::deque<std::pair<bool, std::string>> answers;
};

class VirtualTime {
public:
    explicit VirtualTime(CFAbsoluteTime start = 1000.0);
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;
    // Runs the current thread's run loop (default mode) for `seconds` of
    // virtual time, timers due at its very end included; afterwards the
    // clock reads exactly `seconds` later.
    void run(double seconds);
    double now() const;
};
