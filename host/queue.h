// Host queues: ordered entries of one described layout behind one record
// buffer.
//
// A queue is made from a finished type description (host/typedesc.h). Its
// entries all have the description's length. Every call works through the
// queue's record buffer: an add or put copies the buffer into an entry, a
// get copies an entry into the buffer. One entry is current (the last one
// added, read or put); POINTERqueue gives its 1-based position.
//
// Orders. A keyed call either names the queue's first field, the number
// field (ADDqueuekey/GETqueuekey/PUTqueuekey with (1, 0): field 1
// ascending), or an order string popped from the string stack
// ("+NAME,-DATE,+__FILE__ID__": fields of the description by name, "+"
// ascending, "-" descending). Fields compare by their type exactly as the
// driver's key component comparison does (host/compare.h).
//
// Once a queue is sorted (or, never sorted, once its first keyed add names
// an order) it stays in that order: every add and put places the entry by
// it, whatever order the call names, and a get by another order only reads.
// Among entries equal under the order, a new entry goes after them; a get
// by an order finds the first entry equal under it.
//
// Errors: a failed get sets error 30 and leaves the buffer and the current
// entry as they were; every successful call leaves the error code 0. Every
// call that takes an order string pops exactly that one string.
//
// Costs, n entries: add, get (by order, number field or position), put,
// delete, RECORDS and POINTER are O(log n); sorting by the order the queue
// already has is O(1).
//
// Thread-safety: none; the owner of a queue guards it (the driver's content
// lock).
#ifndef HOST_QUEUE_H_
#define HOST_QUEUE_H_

#include <cstdint>

#include "export.h"

// A queue handle. Its first word is the address of the record buffer,
// which stays fixed for the queue's life.
struct OrvQueue {
  uint8_t* buffer;
};

extern "C" {
// Makes a queue of the described layout; null when the description is bad
// or memory ran out.
ORV_API OrvQueue* Orv$NEWqueue(const uint8_t* description);
ORV_API void Orv$DISPOSEqueue(OrvQueue* q);
// Adds the buffer as a new entry by the number field (field, descending:
// (1, 0) is the first field ascending).
ORV_API void Orv$ADDqueuekey(OrvQueue* q, int32_t field, int32_t descending);
// Adds the buffer as a new entry by the order string on the string stack.
ORV_API void Orv$ADDqueueskey(OrvQueue* q);
// Reads the first entry whose number field equals the buffer's.
ORV_API void Orv$GETqueuekey(OrvQueue* q, int32_t field, int32_t descending);
// Reads the first entry equal to the buffer under the order string on the
// string stack.
ORV_API void Orv$GETqueueskey(OrvQueue* q);
// Reads the entry at 1-based position p of the queue's order.
ORV_API void Orv$GETqueueptr(OrvQueue* q, int32_t p);
// Reads the current entry again (30 when there is none): what
// GETqueueptr(POINTERqueue(q)) reads, in O(1), without the position.
ORV_API void Orv$GETqueuecurrent(OrvQueue* q);
// The step of a reader that stands on the entry at 1-based position p:
// when that entry begins with the len bytes at expected, reads the entry
// after it (forward != 0) or before it and answers 1, leaving the buffer,
// the current entry and the error code as GETqueueptr(p) and then
// GETqueueptr(p + 1 or p - 1) would (30 past either end, the entry at p
// current); otherwise answers 0 and leaves them as GETqueueptr(p) would.
ORV_API int32_t Orv$STEPqueue(OrvQueue* q, int32_t p, const uint8_t* expected, int32_t len,
                              int32_t forward);
// Writes the buffer over the current entry and moves it to its place.
ORV_API void Orv$PUTqueuekey(OrvQueue* q, int32_t field, int32_t descending);
// Sorts the queue by the order string on the string stack.
ORV_API void Orv$SORTqueueskey(OrvQueue* q);
// Deletes the current entry.
ORV_API void Orv$DELETEqueue(OrvQueue* q);
// Deletes every entry.
ORV_API void Orv$FREEqueue(OrvQueue* q);
ORV_API int32_t Orv$RECORDSqueue(OrvQueue* q);
// 1-based position of the current entry (0 when there is none).
ORV_API int32_t Orv$POINTERqueue(OrvQueue* q);
// A hint that changes nothing (no entry, no current entry, no error code):
// for the entries `ahead` places after q's current entry (before it when
// negative) and a few multiples of that further on, reads their number
// field `field` and fetches towards the cache, in stages, the entry of
// rows whose number field rows_field holds that value, by rows' place map
// of it. A sequence of reads through q that calls it on each step finds
// the rows it reads next already fetched. Nothing where q has no current
// entry or rows keeps no place map of rows_field.
ORV_API void Orv$PREFETCHqueue(OrvQueue* q, int32_t field, int32_t ahead, OrvQueue* rows,
                               int32_t rows_field);
// Makes the place map of number field `field` (an integer field of up to
// 4 bytes) where its values are unique and dense: an array from the value
// to the entry's leaf, which a get by that field then reads (O(n) once,
// kept by every later add, put and delete, and dropped by the queue when
// a value no longer fits). Answers 1 when q keeps such a map. Changes
// nothing else seen (no entry, no current entry, no error code).
ORV_API int32_t Orv$MAPqueuekey(OrvQueue* q, int32_t field);
// A hint that changes nothing: for a later get by number field `field` of
// value, fetches towards the cache its place-map slot (stage 0) or, reading
// that slot, the leaf that holds the entry (stage 1). Two lookups that run
// their stages side by side wait for memory once per stage, not once per
// load. Answers 1 when q keeps a place map of the field.
ORV_API int32_t Orv$PREFETCHqueuekey(OrvQueue* q, int32_t field, int32_t value, int32_t stage);
// Test support: checks every invariant (order, counts, indexes); returns
// true when all hold.
ORV_API bool Orv$VERIFYqueue(OrvQueue* q);
}

#endif  // HOST_QUEUE_H_
