#pragma once

// The project is built for any x86-64 processor; a few hot loops also have a version for the wider
// vector instructions of the processor they run on. Such a version is marked TAVELO_TARGET_AVX2 and
// called only where processorHasAvx2() says so.
#if defined(__x86_64__)
#define TAVELO_AVX2 1
#define TAVELO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace tavelo {

#if defined(TAVELO_AVX2)
inline bool processorHasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

} // namespace tavelo
