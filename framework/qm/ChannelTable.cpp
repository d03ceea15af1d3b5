// Maps the automixer's channel table once per process: read-only for the equaliser, writable for
// the automixer side. The folder and file checks are those of every shared file.
#include "qm/ChannelTable.h"

namespace qm
{
namespace
{
SharedFileMapping& readMapping()
{
    static SharedFileMapping instance(kTableSpec, SharedFileAccess::read);
    return instance;
}

SharedFileMapping& writeMapping()
{
    static SharedFileMapping instance(kTableSpec, SharedFileAccess::write);
    return instance;
}
} // namespace

const ChannelTable* channelTable()
{
    return static_cast<const ChannelTable*>(readMapping().address());
}

ChannelTable* writableChannelTable()
{
    return static_cast<ChannelTable*>(writeMapping().address());
}

const SharedFileCheck& writableChannelTableCheck()
{
    return writeMapping().check();
}

const char* channelTableFileName()
{
    return readMapping().check().file.c_str();
}

ChannelTableCheck readChannelTableFile(ChannelTable& copy)
{
    return checkSharedFile(kTableSpec, &copy);
}
} // namespace qm
