#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavelo::test {

// Root ignores file permissions through CAP_DAC_OVERRIDE; this takes it out of the calling
// thread's effective set for a scope, so a read-only file is read-only for root too.
class ScopedWithoutFileOverride {
public:
    ScopedWithoutFileOverride()
    {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = { saved_[0], saved_[1] };
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~ScopedWithoutFileOverride()
    {
        if (changed_) ::syscall(SYS_capset, &header_, saved_);
    }
    ScopedWithoutFileOverride(const ScopedWithoutFileOverride&) = delete;
    ScopedWithoutFileOverride& operator=(const ScopedWithoutFileOverride&) = delete;

private:
    __user_cap_header_struct header_ { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved_[2] = {};
    bool changed_ = false;
};

} // namespace tavelo::test
