// Tests reach the processor's private engine here, to set up scenes and to look at the pieces
// that no view publishes.
#pragma once

#include "Processor.h"

struct VelmarProcessorTestAccess
{
    static velmar::Engine& engine(VelmarProcessor& processor) { return processor.engine; }
};

/** The engine of a processor under test. */
inline velmar::Engine& engineOf(VelmarProcessor& processor)
{
    return VelmarProcessorTestAccess::engine(processor);
}
