// A cap on single allocations in the fuzz targets and their replays.
//
// The global operator new and delete of these programs are replaced: a
// request for more than kAllocationCap bytes fails (std::bad_alloc, or
// null for the nothrow forms) as it would on a machine without that much
// memory; every other request is served by malloc, so the sanitizers still
// see every block. The sanitizer builds also make malloc, calloc and
// realloc return null above the cap (sanitizer_options.cc). So a size
// from the input (a BLOB offset, a field length) runs the out-of-memory
// path of the statement instead of taking gigabytes.
#ifndef FUZZ_ALLOC_CAP_H_
#define FUZZ_ALLOC_CAP_H_

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The cap in MiB (a macro too: the sanitizer options spell it out).
#define FUZZ_ALLOCATION_CAP_MB 256
constexpr size_t kAllocationCap = size_t{FUZZ_ALLOCATION_CAP_MB} << 20;

// Frees a block of the aligned forms of operator new.
void FreeAligned(void* p);

// Requests that operator new refused since the process began.
uint64_t RefusedAllocations();

}  // namespace fuzz

#endif  // FUZZ_ALLOC_CAP_H_
