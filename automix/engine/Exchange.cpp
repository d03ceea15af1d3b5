// The process-wide mapping of the exchange file, and where it lives.
#include "automix/engine/Exchange.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace automix
{
namespace
{
/** FNV-1a: a short, stable name for a folder's path. */
std::uint64_t pathHash(const std::string& path)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : path)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

qm::SharedFileFollower& mapping()
{
    static qm::SharedFileFollower instance(exchangePlace, kExchangeSpec.bytes, qm::SharedFileAccess::write);
    return instance;
}
} // namespace

qm::SharedFilePlace exchangePlace()
{
    const std::string runtime = qm::runtimeFolder();
    if (runtime.empty())
        return qm::inSharedFolder(kExchangeSpec);
    // The table's folder as the file system knows it, so that two spellings of one TMPDIR agree.
    std::string tableFolder = qm::temporaryFolder();
    char resolved[PATH_MAX];
    if (::realpath(tableFolder.c_str(), resolved) != nullptr)
        tableFolder = resolved;
    char name[40];
    std::snprintf(name, sizeof(name), "automix_v1-%016llx.bin",
                  static_cast<unsigned long long>(pathHash(tableFolder)));
    return {runtime + "/" + qm::kSharedFolder, name, "XDG_RUNTIME_DIR"};
}

Exchange* sharedExchange()
{
    return static_cast<Exchange*>(mapping().address());
}

Exchange* followSharedExchange()
{
    return static_cast<Exchange*>(mapping().follow());
}

qm::SharedFileCheck sharedExchangeCheck()
{
    return mapping().check();
}
} // namespace automix
