// Movable memory blocks: the system's global memory that BLOB values keep
// their bytes in (on Windows; elsewhere the runtime's stand-in for it).
//
// A block is named by a handle token: on Windows the block's HGLOBAL, else
// a small positive integer that the runtime issued; it fits an unsigned
// 32-bit decimal text, and it is not the block's address. A token that the
// runtime never issued, or that was freed, is refused by every call (0,
// null or failure), never dereferenced. The stand-in reuses no token until
// its issuing counter wraps after 2^32 - 1 blocks; Windows may issue a
// freed handle again.
//
// A block's bytes are reached by locking it, which gives a stable address
// until the block is resized or freed. A resize of a block that is locked
// succeeds only when it needs no move (the address the lock gave stays
// good); an unlocked block may move. Bytes that a growth adds are zero.
// The size is always exactly what was asked for.
//
// Thread-safety: the token table is guarded by one internal mutex
// (gmem_table_mu); every call may come from any thread. The bytes of a
// block are the holder's to guard.
#ifndef HOST_GMEM_H_
#define HOST_GMEM_H_

#include <cstddef>
#include <cstdint>

#include "export.h"

// A handle token; 0 is no block.
typedef intptr_t OrvGlobal;

// The flags (Windows' own names, with its values, where <windows.h> has
// defined them already).
#ifndef GMEM_MOVEABLE
enum : uint32_t {
  GMEM_FIXED = 0x00,  // accepted; blocks are movable all the same
  GMEM_MOVEABLE = 0x02,
  GMEM_ZEROINIT = 0x40,  // accepted; new bytes are always zero
};
#endif

extern "C" {
// A new block of bytes zero bytes (0 bytes is a valid, empty block); 0
// when memory ran out.
ORV_API OrvGlobal Orv$GlobalAlloc(uint32_t flags, size_t bytes);
// Resizes the block; returns the same token, or 0 when the token is
// refused, memory ran out or a locked block would have to move (the block
// then keeps its old size and bytes).
ORV_API OrvGlobal Orv$GlobalReAlloc(OrvGlobal h, size_t bytes, uint32_t flags);
// The block's address, its lock count raised by one; null for a refused
// token. A block of 0 bytes still has an address.
ORV_API void* Orv$GlobalLock(OrvGlobal h);
// Lowers the lock count; returns the count left (0 also when the token is
// refused or the block was not locked).
ORV_API int32_t Orv$GlobalUnlock(OrvGlobal h);
// Frees the block (locked or not); returns 0, or h when the token is
// refused.
ORV_API OrvGlobal Orv$GlobalFree(OrvGlobal h);
// The block's size; 0 for a refused token.
ORV_API size_t Orv$GlobalSize(OrvGlobal h);
// True when h names a live block.
ORV_API bool Orv$GlobalValid(OrvGlobal h);
}

#endif  // HOST_GMEM_H_
