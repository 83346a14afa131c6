#pragma once

namespace tavelo {

// Threads a model on the processor (the local planner, the Kokoro voices) computes on: the
// physical cores the program may run on (see availablePhysicalCores()), but one when there are more
// than two, so that the window and a recording under way keep a core.
int computeThreads();

// Of at most `most` threads, as many as processors are idle now (watched for a moment first, which
// blocks): ggml's threads wait for each other, spinning, at every step of a graph, so one without a
// processor of its own holds all the others up. At least 1.
int threadsForIdleProcessors(int most);

} // namespace tavelo
