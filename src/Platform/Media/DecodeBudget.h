#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zentavo::platform {

// How long reading pictures may take over more than one picture: all of one layer's, or all of
// one export's. What a single picture may cost is bounded before it is decoded (its size, its
// scans, MediaReadPolicy::pictureTimeLimit); a budget bounds the sum, which thousands of pictures
// each within their own bounds would otherwise take to minutes. A decode (and a file's isolated
// probe, which decodes its first pictures) is charged when it ends; once a budget is spent the
// next one is refused before it starts, so a budget is overrun by one picture at most. It counts
// wall time, as the user waits it, read from a clock tests may stand in. Thread-safe.
class DecodeBudget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `scope` ends the refusal's text: "<name> takes too long to decode for <scope>."
    DecodeBudget(std::chrono::steady_clock::duration allowance, std::string scope,
                 Clock clock = [] { return std::chrono::steady_clock::now(); });

    [[nodiscard]] std::chrono::steady_clock::time_point now() const { return clock_(); }
    [[nodiscard]] std::chrono::steady_clock::duration spent() const {
        return std::chrono::steady_clock::duration(spent_.load());
    }
    [[nodiscard]] bool exhausted() const { return spent() >= allowance_; }
    // Throws MediaError (invalidInput) naming `name` once the budget is spent.
    void check(const std::string& name) const;
    void charge(std::chrono::steady_clock::duration time) { spent_.fetch_add(time.count()); }

private:
    const std::chrono::steady_clock::duration allowance_;
    const std::string scope_;
    const Clock clock_;
    std::atomic<std::chrono::steady_clock::duration::rep> spent_{0};
};

using DecodeBudgets = std::vector<std::shared_ptr<DecodeBudget>>;

// Charges the time from its construction to its end to each budget, after refusing (throwing
// as check() does) when any is spent already.
class DecodeCharge {
public:
    DecodeCharge(const DecodeBudgets& budgets, const std::string& name);
    ~DecodeCharge();
    DecodeCharge(const DecodeCharge&) = delete;
    DecodeCharge& operator=(const DecodeCharge&) = delete;

private:
    const DecodeBudgets& budgets_;
    std::vector<std::chrono::steady_clock::time_point> started_;
};

}  // namespace zentavo::platform
