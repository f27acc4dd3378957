// The file dialog. run() shows it (through the file provider: a script, the
// desktop's dialog or a path typed into the window) and, on a choice, makes
// returnPath point to a buffer of 1,024 bytes holding the chosen file's
// POSIX path. The selector owns that buffer: it frees it at its next run and
// in its destructor; the caller must not free it.
#pragma once

#include <string>

#include "vstgui/KitProviders.h"
#include "vstgui/KitTypes.h"

enum { kVstFileLoad = 0, kVstFileSave, kVstMultipleFilesLoad, kVstDirectorySelect };
enum { kVstFileType = 0 };

struct VstFileType {
    VstFileType(const char* name = "", const char* macType = "", const char* dosType = "",
                const char* unixType = "", const char* mimeType1 = "", const char* mimeType2 = "");
    char name[128];
    char macType[8];
    char dosType[8];
    char unixType[8];
    char mimeType1[128];
    char mimeType2[128];
};

struct VstFileSelect {
    long command = kVstFileLoad;  // kVstFileLoad or kVstFileSave
    long type = kVstFileType;
    long macCreator = 0;
    long nbFileTypes = 0;
    VstFileType* fileTypes = nullptr;
    char title[1024] = {};
    char* initialPath = nullptr;
    char* returnPath = nullptr;  // set by run on a choice
    long sizeReturnPath = 0;
    char** returnMultiplePaths = nullptr;
    long nbReturnPath = 0;
    long reserved = 0;
};

class CFileSelector {
public:
    explicit CFileSelector(void* host = nullptr);
    ~CFileSelector();
    CFileSelector(const CFileSelector&) = delete;
    CFileSelector& operator=(const CFileSelector&) = delete;

    // 1 when a file was chosen (returnPath set), 0 when cancelled or the
    // request is not a single load or save (returnPath null).
    long run(VstFileSelect* request);
    // True when the last run was answered with a path that does not fit the
    // buffer (run then returned 0 as for a cancel).
    bool pathRefused() const { return refused; }
    // Tells whoever answered the last run what became of its path: null when
    // the file was saved or loaded, else the reason it was not.
    void report(const char* refusal);

private:
    char* buffer = nullptr;
    KitFileProvider* provider = nullptr;  // that answered the last run
    KitFileRequest asked;
    std::string chosen;
    bool refused = false;
};
