/*
 * Refuses a decode once a budget's time is spent, and otherwise adds the decode's duration to each
 * budget it counts against when the DecodeCharge held around it is destroyed.
 */
#include "Platform/Media/DecodeBudget.h"

#include "Platform/Media/MediaError.h"

namespace zentavo::platform {

DecodeBudget::DecodeBudget(std::chrono::steady_clock::duration allowance, std::string scope, Clock clock)
    : allowance_(allowance), scope_(std::move(scope)), clock_(std::move(clock)) {}

void DecodeBudget::check(const std::string& name) const {
    if (exhausted()) {
        throw MediaError(MediaError::Category::invalidInput, name + " takes too long to decode for " + scope_ + ".");
    }
}

DecodeCharge::DecodeCharge(const DecodeBudgets& budgets, const std::string& name) : budgets_(budgets) {
    // A throw here leaves the object unconstructed, so its destructor never runs and a refused
    // decode charges nothing.
    for (const auto& budget : budgets_) budget->check(name);
    started_.reserve(budgets_.size());
    for (const auto& budget : budgets_) started_.push_back(budget->now());
}

DecodeCharge::~DecodeCharge() {
    for (std::size_t i = 0; i < started_.size(); ++i) budgets_[i]->charge(budgets_[i]->now() - started_[i]);
}

}  // namespace zentavo::platform
