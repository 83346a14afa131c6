#pragma once

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace tavelo {

// Names the calling thread after its queue label ("quillboard.cursor"…), cut to the 15
// characters Linux keeps.
inline void nameCurrentThread(const char* label)
{
    char name[16] = {};
    std::memcpy(name, label, std::min(std::strlen(label), sizeof name - 1));
    pthread_setname_np(pthread_self(), name);
}

} // namespace tavelo
