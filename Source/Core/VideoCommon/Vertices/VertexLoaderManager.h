// Runs a draw command's vertices through the loader that suits the command processor's state and
// hands them to the vertex manager. It owns the loaders and the back end's vertex formats.

#pragma once

#include "Common/CommonTypes.h"
#include "VideoCommon/Commands/Primitive.h"

class NativeVertexFormat;
struct PortableVertexDeclaration;

namespace VertexLoaderManager
{
// The pass that executes commands, and the one that runs ahead of it on the CPU thread in
// deterministic dual core. Each has its own CP state.
enum class Pass
{
  Main,
  Preprocess,
};

void Init();
// Destroys every loader and every vertex format.
void Clear();
// The CP states, or guest memory's layout, have changed behind the manager's back.
void InvalidateAll();

// Call before the register is stored.
void OnCPRegisterWrite(Pass pass, u8 sub_address);
// Has the next draw check that the command processor and the transform unit agree.
void RequestConfigurationCheck();

// The bytes of one guest vertex under that attribute table.
u32 GetVertexSize(Pass pass, u32 table);
// Loads and submits the vertices. Returns the bytes that they take up.
u32 RunVertices(u32 table, OpcodeDecoder::Primitive primitive, u32 count, const u8* data);

// Those of the vertices submitted last.
NativeVertexFormat* GetCurrentVertexFormat();
u32 GetCurrentComponents();

// Equal declarations give the same object, which lives until Clear.
NativeVertexFormat* GetNativeFormat(const PortableVertexDeclaration& declaration);
// The same with a dummy for every attribute that is missing: uber shaders declare all inputs.
NativeVertexFormat* GetCompleteFormat(const PortableVertexDeclaration& declaration);
}  // namespace VertexLoaderManager
