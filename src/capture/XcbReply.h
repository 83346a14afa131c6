#pragma once

#include <cstdlib>
#include <memory>

namespace tavelo {

// An xcb reply (or event), which the caller owns and frees with free().
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> xcbReply(T* raw)
{
    return XcbReply<T>(raw, &std::free);
}

} // namespace tavelo
