// Death tests that expect a fault signal: sanitizers catch SIGSEGV and SIGBUS to print a report
// and exit instead, so the child puts the default action back before it faults.
#pragma once

#include <csignal>

namespace testsupport
{
inline void letFaultsKill()
{
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(SIGSEGV, &defaultAction, nullptr);
    ::sigaction(SIGBUS, &defaultAction, nullptr);
}
} // namespace testsupport
