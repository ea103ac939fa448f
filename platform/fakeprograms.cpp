/*
 * Every start goes through the fault plan under the mutex, which counts it and decides its
 * outcome; only one that passes is recorded in starts.
 */
#include "fakeprograms.h"

namespace platform {

void FakePrograms::failAt(Call call, int nth) {
    const std::lock_guard<std::mutex> lock(mutex_);
    faults_.failAt(call, nth);
}

void FakePrograms::throwAt(Call call, int nth) {
    const std::lock_guard<std::mutex> lock(mutex_);
    faults_.throwAt(call, nth);
}

std::string FakePrograms::findProgram(const std::string& name) {
    // Looking up with find adds no entry for an unknown name, which gives an empty string.
    const auto found = onPath.find(name);
    return found == onPath.end() ? std::string() : found->second;
}

StartResult FakePrograms::startDetached(const std::string& program, const std::string& commandLine) {
    const std::lock_guard<std::mutex> lock(mutex_);
    StartResult result;
    // A planned throw leaves here with nothing recorded, and the guard releases the mutex.
    result.started = faults_.proceed(Call::startDetached);
    if (result.started) starts.push_back({program, commandLine, false});
    if (!result.started) result.error = "No such file or directory";
    return result;
}

RunResult FakePrograms::runAndWait(const std::string& program, const std::string& commandLine) {
    const std::lock_guard<std::mutex> lock(mutex_);
    RunResult result;
    // After failAt(Call::runAndWait, 2) the second call fails unrecorded; the third, counted as 3,
    // succeeds again.
    result.started = faults_.proceed(Call::runAndWait);
    if (result.started) {
        starts.push_back({program, commandLine, true});
        result.exitStatus = exitStatus;
    } else {
        result.error = "No such file or directory";
    }
    return result;
}

}  // namespace platform
