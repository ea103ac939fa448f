// Which calls of a fake are to fail or to throw, and how often each was made.
#pragma once

#include <map>
#include <new>

namespace platform {

/// The faults planned for the calls `Call` of one fake. Not guarded: the
/// fake that owns it holds its own lock around every use.
template <typename Call>
class FaultPlan {
public:
    /// Makes the `nth` call (counted from 1) of `call` fail.
    void failAt(Call call, int nth) { failures_[call] = nth; }
    /// Makes the `nth` call (counted from 1) of `call` throw std::bad_alloc.
    void throwAt(Call call, int nth) { throws_[call] = nth; }
    /// How often `call` was made.
    int count(Call call) const {
        const auto found = counts_.find(call);
        return found == counts_.end() ? 0 : found->second;
    }
    /// Counts the call; false when it is to fail; throws when it is to throw.
    bool proceed(Call call) {
        const int n = ++counts_[call];
        const auto throwing = throws_.find(call);
        if (throwing != throws_.end() && throwing->second == n) throw std::bad_alloc();
        const auto failing = failures_.find(call);
        return failing == failures_.end() || failing->second != n;
    }

private:
    std::map<Call, int> counts_;
    std::map<Call, int> failures_;
    std::map<Call, int> throws_;
};

}  // namespace platform
