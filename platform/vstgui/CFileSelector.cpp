/*
 * Turns a caller's VstFileSelect into a KitFileRequest, lets the file provider answer it and hands
 * the path back in a buffer the selector owns. Each run first drops what the run before it left,
 * then keeps the provider, the request and the path. report needs these three to tell the same
 * provider later how the file fared, so it belongs after run and before the next one.
 */
#include "vstgui/CFileSelector.h"

#include <cstring>
#include <string>

#include "vstgui/KitProviders.h"

namespace {

// Cuts text that is too long: a field of 8 bytes keeps 7 characters. strncpy leaves such a cut
// copy without a terminating zero, hence the last write.
void Copy(char* to, size_t size, const char* from)
{
    std::strncpy(to, from ? from : "", size - 1);
    to[size - 1] = 0;
}

// The extension of a type's DOS or Mac field, lower case and without dots.
std::string Extension(const VstFileType& t)
{
    // The Mac field counts only when the DOS field is empty; ".WAV" gives "wav".
    std::string e = t.dosType[0] ? t.dosType : t.macType;
    while (!e.empty() && e[0] == '.')
        e.erase(0, 1);
    for (char& c : e)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return e;
}

constexpr size_t kPathSize = 1024;

}  // namespace

VstFileType::VstFileType(const char* n, const char* mac, const char* dos, const char* unix, const char* mime1,
                         const char* mime2)
{
    Copy(name, sizeof name, n);
    Copy(macType, sizeof macType, mac);
    Copy(dosType, sizeof dosType, dos);
    Copy(unixType, sizeof unixType, unix);
    Copy(mimeType1, sizeof mimeType1, mime1);
    Copy(mimeType2, sizeof mimeType2, mime2);
}

CFileSelector::CFileSelector(void*) {}

void CFileSelector::report(const char* refusal)
{
    // There is no provider after a cancel or an invalid request, so nothing is reported then.
    if (provider)
        provider->outcome(asked, chosen, refusal ? refusal : "");
}

CFileSelector::~CFileSelector()
{
    delete[] buffer;
}

long CFileSelector::run(VstFileSelect* request)
{
    delete[] buffer;
    buffer = nullptr;
    provider = nullptr;
    chosen.clear();
    refused = false;
    if (!request)
        return 0;
    // Cleared before the checks, so that every return of 0 leaves a null path.
    request->returnPath = nullptr;
    request->sizeReturnPath = 0;
    request->nbReturnPath = 0;
    if ((request->command != kVstFileLoad && request->command != kVstFileSave) || request->type != kVstFileType)
        return 0;
    KitFileRequest r;
    r.save = request->command == kVstFileSave;
    r.title.assign(request->title, strnlen(request->title, sizeof request->title));
    if (request->initialPath)
        r.initialPath.assign(request->initialPath, strnlen(request->initialPath, kPathSize));
    for (long i = 0; request->fileTypes && i < request->nbFileTypes && i < 64; ++i) {
        const VstFileType& t = request->fileTypes[i];
        r.typeNames.emplace_back(t.name, strnlen(t.name, sizeof t.name));
        const std::string e = Extension(t);
        // Types without an extension are skipped, so extensions and typeNames need not match by
        // index.
        if (!e.empty())
            r.extensions.push_back(e);
    }
    KitFileProvider* answering = KitGetFileProvider();
    std::string path;
    if (!answering || !answering->choose(r, path) || path.empty())
        return 0;
    // Kept before the size check, so that a refused path can still be reported.
    provider = answering;
    asked = std::move(r);
    chosen = path;
    // A path that does not fit would name another file: refuse it.
    if (path.size() >= kPathSize || path.find('\0') != std::string::npos) {
        refused = true;
        return 0;
    }
    // The zero fill terminates the path, which is at most 1,023 bytes here.
    buffer = new char[kPathSize]();
    std::memcpy(buffer, path.data(), path.size());
    request->returnPath = buffer;
    request->sizeReturnPath = long(kPathSize);
    request->nbReturnPath = 1;
    return 1;
}
