#pragma once

#include <QCoro/QCoroTask>

namespace tavelo {

// Cameras held open outside a take, such as the home window's live preview. A V4L2 camera streams
// to one reader at a time, so a take waits for them to be let go before it opens its own.
namespace cameraHandoff {

// A camera was opened (hold) or closed (release) by something other than a take. Any thread.
void hold();
void release();
// Cameras held now.
int heldCount();

// Resumes once no camera is held, or after `limit` seconds on the shared clock, polling every
// 20 ms; true when none is held.
QCoro::Task<bool> waitUntilReleased(double limit = 3.0);

} // namespace cameraHandoff

} // namespace tavelo
