#pragma once

namespace tavelo {

// Names the calling thread after its role ("quillboard.render"…), cut to the 15 characters Linux
// keeps, so debuggers, `top -H` and sanitizer reports tell the threads apart.
void nameCurrentThread(const char* name);

} // namespace tavelo
