/*
 * Holds two sets of provider pointers, installed ones and the window's, and each getter prefers
 * the installed one. The atomics guard the pointers alone: a provider must outlive any call still
 * using it.
 */
#include "vstgui/KitProviders.h"

#include <atomic>

namespace {
std::atomic<KitPopupProvider*> gPopup{nullptr};
std::atomic<KitTextProvider*> gText{nullptr};
std::atomic<KitFileProvider*> gFile{nullptr};
std::atomic<KitPopupProvider*> gWindowPopup{nullptr};
std::atomic<KitTextProvider*> gWindowText{nullptr};
std::atomic<KitFileProvider*> gWindowFile{nullptr};
}  // namespace

void KitSetPopupProvider(KitPopupProvider* provider)
{
    gPopup.store(provider);
}
KitPopupProvider* KitGetPopupProvider()
{
    // Loaded once, so the pointer tested is the one returned even if another thread replaces it
    // meanwhile.
    KitPopupProvider* p = gPopup.load();
    return p ? p : gWindowPopup.load();
}
void KitSetTextProvider(KitTextProvider* provider)
{
    gText.store(provider);
}
KitTextProvider* KitGetTextProvider()
{
    KitTextProvider* p = gText.load();
    return p ? p : gWindowText.load();
}
void KitSetFileProvider(KitFileProvider* provider)
{
    gFile.store(provider);
}
KitFileProvider* KitGetFileProvider()
{
    KitFileProvider* p = gFile.load();
    return p ? p : gWindowFile.load();
}

void KitSetWindowProviders(KitPopupProvider* popup, KitTextProvider* text, KitFileProvider* file)
{
    // Three separate stores: a concurrent reader may see the new popup beside the old file
    // provider.
    gWindowPopup.store(popup);
    gWindowText.store(text);
    gWindowFile.store(file);
}
