#include "core/ThreadName.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace tavelo {

void nameCurrentThread(const char* name)
{
    char kept[16] = {};
    std::memcpy(kept, name, std::min(std::strlen(name), sizeof kept - 1));
    pthread_setname_np(pthread_self(), kept);
}

} // namespace tavelo
