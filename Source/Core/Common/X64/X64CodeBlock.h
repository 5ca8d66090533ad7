// The x86-64 emitter over executable memory of its own: the base of every code generator.

#pragma once

#include "Common/CodeBlock.h"
#include "Common/X64/X64Emitter.h"

namespace X64
{
using X64CodeBlock = Common::CodeBlock<X64Emitter>;
}
