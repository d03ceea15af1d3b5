// The process-wide mapping of the exchange file.
#include "engine/Exchange.h"

namespace automix
{
namespace
{
qm::SharedFileMapping& mapping()
{
    static qm::SharedFileMapping instance(kExchangeSpec, qm::SharedFileAccess::write);
    return instance;
}
} // namespace

Exchange* sharedExchange()
{
    return static_cast<Exchange*>(mapping().address());
}

const qm::SharedFileCheck& sharedExchangeCheck()
{
    return mapping().check();
}
} // namespace automix
