/*
 * Ties a ReplacingFile to an entry in the list of temporaries that a stop signal removes, and
 * turns each failed step into a HostError naming the target.
 */
#include "host/PendingFile.h"

#include "host/HostError.h"
#include "host/StopSignals.h"

namespace host {

PendingFile::PendingFile(const std::string& path) : path_(path)
{
    // A stop signal between making the file and registering it would leave
    // it behind.
    const StopsHeld held;
    if (!file_.Begin(path))
        Fail(file_.why());
    slot_ = RegisterTemporary(file_.folder(), file_.temporaryName().c_str());
}

PendingFile::~PendingFile()
{
    Discard();
}

void PendingFile::Fail(const std::string& why) const
{
    throw HostError("cannot write '" + path_ + "': " + why);
}

void PendingFile::WriteAll(const char* data, size_t size)
{
    if (!file_.Write(data, size))
        Fail(file_.why());
}

void PendingFile::Finish()
{
    if (!file_.Finish())
        Fail(file_.why());
}

void PendingFile::Commit()
{
    if (!file_.Commit())
        Fail(file_.why());
    // Only after a successful commit: when it fails, the entry stays until Discard, at the latest
    // from the destructor.
    ForgetTemporary(slot_);
    slot_ = -1;
}

void PendingFile::Discard()
{
    file_.Discard();
    ForgetTemporary(slot_);
    slot_ = -1;
}

}  // namespace host
