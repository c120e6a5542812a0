// Clang thread-safety attributes for the locks of the driver and the
// runtime. Under clang with -Wthread-safety the compiler checks that every
// member marked GUARDED_BY(mu) is touched only with mu held, and that every
// function marked REQUIRES(mu) is called with it held; under other
// compilers the macros expand to nothing.
//
// A lock type is a CAPABILITY; a guard that holds it for a scope is a
// SCOPED_CAPABILITY. Where a lock is taken in a way the analysis cannot
// follow (a lock chosen at run time, held across calls), the function says
// so with NO_THREAD_SAFETY_ANALYSIS and its comment says why.
#ifndef HOST_THREAD_ANNOTATIONS_H_
#define HOST_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define MEM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define MEM_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) MEM_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY MEM_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) MEM_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) MEM_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) MEM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) MEM_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) MEM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MEM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) MEM_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) MEM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) MEM_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) MEM_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS MEM_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // HOST_THREAD_ANNOTATIONS_H_
