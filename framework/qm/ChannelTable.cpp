// Maps the automixer's channel table once per process, and again when its file is deleted or
// replaced: read-only for the equaliser, writable for the automixer side. The folder and file
// checks are those of every shared file.
#include "qm/ChannelTable.h"

namespace qm
{
namespace
{
SharedFilePlace tablePlace()
{
    return inSharedFolder(kTableSpec);
}

SharedFileFollower& readMapping()
{
    static SharedFileFollower instance(tablePlace, kTableSpec.bytes, SharedFileAccess::read);
    return instance;
}

SharedFileFollower& writeMapping()
{
    static SharedFileFollower instance(tablePlace, kTableSpec.bytes, SharedFileAccess::write);
    return instance;
}
} // namespace

const ChannelTable* channelTable()
{
    return static_cast<const ChannelTable*>(readMapping().address());
}

const ChannelTable* followChannelTable()
{
    return static_cast<const ChannelTable*>(readMapping().follow());
}

SharedFileCheck channelTableCheck()
{
    return readMapping().check();
}

ChannelTable* writableChannelTable()
{
    return static_cast<ChannelTable*>(writeMapping().address());
}

ChannelTable* followWritableChannelTable()
{
    return static_cast<ChannelTable*>(writeMapping().follow());
}

SharedFileCheck writableChannelTableCheck()
{
    return writeMapping().check();
}

std::string channelTableFileName()
{
    return readMapping().check().file;
}

ChannelTableCheck readChannelTableFile(ChannelTable& copy)
{
    return checkSharedFile(tablePlace(), kTableSpec.bytes, &copy);
}
} // namespace qm
