// Where the kit's modal user interface comes from: the pop-up list of an
// option menu, the editing of a text field and the file dialog.
//
// Each has a provider interface. The providers set here are process-wide
// (they live in the shared runtime, so a host can script the editor of a
// unit it loaded): a test or a host installs scripted answers. With no
// provider installed the kit asks the window the frame is shown in (which
// draws a list or a field itself, and runs the desktop's file dialog when
// one is installed), and without a window the request is cancelled.
//
// Requests carry plain data only, so a provider needs none of the kit's code.
#pragma once

#include <string>
#include <vector>

#include "core/ProcessWide.h"

// A menu as the list shows it: entries in order (separators included), the
// current entry, and submenus as nested requests.
struct KitMenuRequest {
    struct Entry {
        std::string title;
        bool separator = false;
        bool checked = false;   // ticked in the list
        bool disabled = false;
        int submenu = -1;       // index into submenus, or -1
    };
    long tag = 0;
    long current = -1;
    bool checkCurrent = false;  // the list ticks the current entry
    int x = 0, y = 0;           // where the list opens, frame coordinates
    std::vector<Entry> entries;
    std::vector<KitMenuRequest> submenus;
};

// The path of a choice: {entry} in the menu, {submenu entry, entry} one level
// down, and so on. Empty when the list was cancelled.
typedef std::vector<long> KitMenuChoice;

struct KitTextRequest {
    long tag = 0;
    std::string text;               // the present text
    int left = 0, top = 0, right = 0, bottom = 0;  // the field, frame coordinates
};

struct KitFileRequest {
    bool save = false;              // save dialog, else open
    std::string title;
    std::string initialPath;
    std::vector<std::string> extensions;  // without the dot, e.g. "fxp"
    std::vector<std::string> typeNames;
};

class KitPopupProvider {
public:
    virtual ~KitPopupProvider() = default;
    virtual KitMenuChoice choose(const KitMenuRequest& menu) = 0;
};

class KitTextProvider {
public:
    virtual ~KitTextProvider() = default;
    // True with the new text, false when the editing was cancelled.
    virtual bool edit(const KitTextRequest& request, std::string& text) = 0;
};

class KitFileProvider {
public:
    virtual ~KitFileProvider() = default;
    // True with a path, false when cancelled.
    virtual bool choose(const KitFileRequest& request, std::string& path) = 0;
    // What the editor made of a path chosen here: `refusal` is empty when the
    // file was saved or loaded, else why not (the path itself, or the file).
    virtual void outcome(const KitFileRequest& request, const std::string& path, const std::string& refusal)
    {
        (void)request, (void)path, (void)refusal;
    }
};

// Install (not owned; null removes) and read the process-wide providers.
// KitGet* answers the installed provider, else the window's (below), else
// null (the kit then cancels the request).
LUMRA_PROCESS_API void KitSetPopupProvider(KitPopupProvider* provider);
LUMRA_PROCESS_API KitPopupProvider* KitGetPopupProvider();
LUMRA_PROCESS_API void KitSetTextProvider(KitTextProvider* provider);
LUMRA_PROCESS_API KitTextProvider* KitGetTextProvider();
LUMRA_PROCESS_API void KitSetFileProvider(KitFileProvider* provider);
LUMRA_PROCESS_API KitFileProvider* KitGetFileProvider();

// The providers of the window the editor is shown in, used where none is
// installed above; a window sets them while it is open.
LUMRA_PROCESS_API void KitSetWindowProviders(KitPopupProvider* popup, KitTextProvider* text, KitFileProvider* file);
